#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and uses it from outside.
#   check_package.sh BUILD_DIR CONSUMER_DIR CC CMAKE CPACK [MPV]
# MPV: "-" when the mpv plug-in is not built, "none" when it is but there is
# no mpv to load it with, else the mpv program.
set -euo pipefail
build=$1 consumer=$2 cc=$3 cmake=$4 cpack=$5 mpv=${6:--}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "-- install into a scratch prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for lib in kdra kdra_host kdra_curl; do
  [ -f "$prefix/lib/lib$lib.so.1.0.0" ] || fail "lib$lib.so.1.0.0 not installed"
  [ "$(readlink "$prefix/lib/lib$lib.so.1")" = "lib$lib.so.1.0.0" ] || fail "lib$lib.so.1 link"
  [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.1" ] || fail "lib$lib.so link"
  readelf -d "$prefix/lib/lib$lib.so.1.0.0" | grep -q "SONAME.*\[lib$lib.so.1\]" ||
    fail "lib$lib has no SONAME lib$lib.so.1"
done
# yyjson stays private: consumers' link lines never name it.
! grep -q yyjson "$prefix/lib/cmake/kdra/kdraTargets.cmake" "$prefix/lib/pkgconfig/kdra.pc" ||
  fail "yyjson leaks into the package interface"
for f in include/kdra/kdra.h include/kdra/kdra_curl.h include/kdra/kdra_host.h bin/kdra \
         lib/cmake/kdra/kdraConfig.cmake lib/cmake/kdra/kdraConfigVersion.cmake \
         lib/pkgconfig/kdra.pc lib/pkgconfig/kdra_curl.pc lib/pkgconfig/kdra_host.pc \
         share/kdra/demo-account.json; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done

echo "-- consumer through find_package(kdra 1.0)"
"$cmake" -S "$consumer" -B "$tmp/cmake-build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$tmp/cmake-build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$tmp/cmake-build/consumer"

echo "-- find_package(kdra 2.0) is refused"
if "$cmake" -S "$consumer" -B "$tmp/cmake-v2" -DCMAKE_C_COMPILER="$cc" \
     -DCMAKE_PREFIX_PATH="$prefix" -DKDRA_WANT_VERSION=2.0 >"$tmp/v2.log" 2>&1; then
  fail "find_package(kdra 2.0) accepted version 1.0.0"
fi
grep -q "1.0.0" "$tmp/v2.log" || fail "no version in the refusal: $(cat "$tmp/v2.log")"

echo "-- consumer through pkg-config"
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kdra kdra_curl kdra_host)
[ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion kdra)" = 1.0.0 ] ||
  fail "pkg-config version"
# shellcheck disable=SC2086
"$cc" -o "$tmp/consumer-pc" "$consumer/consumer.c" $flags
LD_LIBRARY_PATH="$prefix/lib" "$tmp/consumer-pc"

echo "-- the installed command finds its library"
out=$(env -u KDRA_LIBRARY "$prefix/bin/kdra" --version)
grep -q "($prefix/lib/libkdra.so.1)" <<<"$out" || fail "kdra --version: $out"
env -u KDRA_LIBRARY "$prefix/bin/kdra" demo >"$tmp/demo.txt" || fail "installed kdra demo failed"
grep -q '\[7/7\]' "$tmp/demo.txt" || fail "installed demo incomplete"

if [ "$mpv" != - ]; then
  echo "-- the installed mpv plug-in, linked into a scripts folder, finds its libraries"
  plugin=$prefix/lib/kdra/mpv/kdra-mpv.so
  [ -f "$plugin" ] || fail "lib/kdra/mpv/kdra-mpv.so not installed"
  [ -f "$prefix/share/kdra/mpv/script-opts/kdra.conf" ] || fail "sample kdra.conf not installed"
  if [ "$mpv" != none ]; then
    mkdir -p "$tmp/scripts"
    ln -s "$plugin" "$tmp/scripts/kdra-mpv.so"
    out=$(env -u KDRA_API_KEY -u LD_LIBRARY_PATH "$mpv" --no-config --vo=null --ao=null \
            --msg-level=kdra_mpv=v --script="$tmp/scripts/kdra-mpv.so" kdra://files/a.mkv 2>&1) &&
      fail "mpv played without a key"
    grep -q "using $prefix/lib/libkdra.so.1" <<<"$out" || fail "plug-in's libkdra: $out"
    grep -q "cannot play kdra://files/a.mkv: no API key" <<<"$out" || fail "plug-in: $out"
  fi
fi

echo "-- cpack -G DEB"
(cd "$build" && "$cpack" -G DEB -B "$tmp/deb" >/dev/null)
deb=$(ls "$tmp"/deb/kdra_1.0.0*.deb)
dpkg-deb -f "$deb" Depends | grep -q "libyyjson0" || fail "Depends lacks libyyjson0"
dpkg-deb -f "$deb" Depends | grep -q "libcurl4" || fail "Depends lacks libcurl4"
dpkg-deb -c "$deb" >"$tmp/contents.txt"
for f in ./usr/bin/kdra ./usr/lib/libkdra.so.1.0.0 ./usr/lib/libkdra.so.1 \
         ./usr/lib/libkdra_curl.so.1 ./usr/lib/libkdra_host.so.1 ./usr/include/kdra/kdra.h \
         ./usr/include/kdra/kdra_host.h ./usr/lib/pkgconfig/kdra_host.pc \
         ./usr/lib/cmake/kdra/kdraConfig.cmake ./usr/lib/pkgconfig/kdra.pc; do
  grep -q " $f\( \|$\)" "$tmp/contents.txt" || fail "$f missing from the package"
done
if [ "$mpv" != - ]; then
  grep -q " ./usr/lib/kdra/mpv/kdra-mpv.so$" "$tmp/contents.txt" ||
    fail "kdra-mpv.so missing from the package"
fi
echo "package ok"
