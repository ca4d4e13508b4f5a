#!/usr/bin/env python3
"""The kdra command end to end: every command, success and failure, exit
statuses, and the API key never printed. Runs on the library's fake transport
(with the demo's account script) and, when the loopback service double is
built, over HTTP through kdra_curl."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

CLI = os.environ["KDRA_CLI"]
LIB = os.environ["KDRA_LIB"]
DEMO_SCRIPT = os.environ["KDRA_DEMO_SCRIPT"]
DOUBLE = os.environ.get("KDRA_SERVICE_DOUBLE")

DEMO_KEY = "demo-6Yb3-Qe8t-W2kp"
# Every key these tests hand to the command; none may ever be printed.
SECRETS = {DEMO_KEY}


def run(*args, key=None, env=None, library=True, timeout=60):
    """Runs kdra; checks that no secret shows in its output."""
    child = {k: v for k, v in os.environ.items() if k not in ("KDRA_API_KEY", "KDRA_LIBRARY")}
    if library:
        child["KDRA_LIBRARY"] = LIB
    if key is not None:
        SECRETS.add(key)
        child["KDRA_API_KEY"] = key
    child.update(env or {})
    p = subprocess.run([CLI, *args], capture_output=True, text=True, env=child, timeout=timeout)
    for secret in SECRETS:
        assert secret not in p.stdout and secret not in p.stderr, \
            f"key printed by kdra {args}: {p.stdout!r} {p.stderr!r}"
    return p


def fake(*args, **kw):
    """kdra on the fake transport with the demo's account."""
    kw.setdefault("key", DEMO_KEY)
    return run(*args, "--script", DEMO_SCRIPT, **kw)


class Case(unittest.TestCase):
    def ok(self, p):
        self.assertEqual(p.returncode, 0, f"stdout={p.stdout!r} stderr={p.stderr!r}")
        self.assertEqual(p.stderr, "")
        return p.stdout

    def fails(self, p, status, message=None):
        self.assertEqual(p.returncode, status, f"stdout={p.stdout!r} stderr={p.stderr!r}")
        self.assertEqual(p.stdout, "")
        if message is not None:
            self.assertIn(message, p.stderr)
        return p.stderr

    def one_line_error(self, p, status, message):
        err = self.fails(p, status, message)
        self.assertTrue(err.startswith("kdra: "), err)
        self.assertEqual(err.count("\n"), 1, err)
        return err


class CommandLine(Case):
    def test_help_for_every_command(self):
        out = self.ok(run("--help", library=False))
        self.assertIn("Usage: kdra [OPTIONS] COMMAND", out)
        self.assertIn("Exit status:", out)
        for cmd in ("demo", "validate", "ls", "stream", "add", "episode", "redact"):
            for argv in ((cmd, "--help"), (cmd, "-h"), ("help", cmd)):
                with self.subTest(argv=argv):
                    out = self.ok(run(*argv, library=False))
                    self.assertTrue(out.startswith(f"Usage: kdra {cmd}"), out)
                    self.assertIn("Exit status:", out)
        self.assertIn("--keep-instant-only", self.ok(run("add", "--help")))

    def test_usage_errors(self):
        table = [
            ((), "no command given"),
            (("frobnicate",), "unknown command 'frobnicate'"),
            (("ls", "--colour"), "unknown option --colour"),
            (("stream",), "stream: missing argument"),
            (("validate", "extra"), "unexpected argument 'extra'"),
            (("ls", "a", "b"), "unexpected argument 'b'"),
            (("redact", "--json", "u"), "redact does not take --json"),
            (("ls", "--season", "2"), "ls does not take --season"),
            (("demo", "--api-key", "k"), "demo does not take --api-key"),
            (("add", "x", "--season", "two"), "--season takes a whole number"),
            (("add", "x", "--episode"), "--episode needs a value"),
            (("ls", "--json=yes"), "--json takes no value"),
            (("ls", "--transport", "carrier-pigeon"), "--transport is curl or fake"),
            (("ls", "--transport", "curl", "--script", "f"), "--script is for --transport fake"),
            (("ls", "--script", "f", "--api-root", "http://x/"), "--api-root is for --transport curl"),
            (("ls", "--settings", "f", "--api-key", "k"), "either in --settings or with --api-key"),
        ]
        for argv, message in table:
            with self.subTest(argv=argv):
                err = self.fails(run(*argv), 64, message)
                self.assertIn("--help", err)

    def test_no_key(self):
        self.one_line_error(run("validate", "--transport", "fake"), 64, "no API key")

    def test_unreadable_files(self):
        self.one_line_error(run("ls", "--settings", "/nonexistent/settings.json"), 66,
                            "cannot read the settings file")
        self.one_line_error(run("ls", "--script", "/nonexistent/script.json", key="k-123456"), 66,
                            "cannot read the script")
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            f.write('[{"method":"PUT","url":"x"}]')
            f.flush()
            self.one_line_error(run("ls", "--script", f.name, key="k-123456"), 66,
                                "rule 1: \"method\" must be \"GET\" or \"POST\"")

    def test_library_location(self):
        # --library beats $KDRA_LIBRARY; a file that is no libkdra is named.
        err = self.fails(run("--library", "/nonexistent/libkdra.so.1", "redact", "u"), 69,
                         "cannot load /nonexistent/libkdra.so.1")
        self.fails(run("redact", "u", env={"KDRA_LIBRARY": "/nonexistent/x.so"}), 69,
                   "cannot load /nonexistent/x.so")
        self.fails(run("--library", "libc.so.6", "redact", "u"), 69,
                   "libc.so.6 is not libkdra: it lacks the export kdhnd_get")
        # With neither, the library next to the program is found.
        out = self.ok(run("--version", library=False))
        self.assertRegex(out, r"kdra 1\.0\.0\nlibkdra 1\.0\.0 \(/.*libkdra\.so\.1\)\n")
        self.assertIn("cannot load", err)

    def test_redact(self):
        out = self.ok(run("redact", "https://user:pw@host/x?ApiKey=s3cr3t-value&b=2#top"))
        self.assertEqual(out, "https://host/x?apikey=***&b=2#top\n")

    def test_episode(self):
        table = [
            ("Show.S01E02.720p", "season 1 episode 2\n"),
            ("Show 1x05", "season 1 episode 5\n"),
            ("Show Season 2 Episode 7", "season 2 episode 7\n"),
            ("Show 0900 ", "season 21 episode 900\n"),
        ]
        for name, want in table:
            with self.subTest(name=name):
                self.assertEqual(self.ok(run("episode", name)), want)
        self.assertEqual(json.loads(self.ok(run("episode", "--json", "S03E04"))),
                         {"season": 3, "episode": 4})
        self.one_line_error(run("episode", "Show 1X05"), 2, "no season and episode")


class Demo(Case):
    def test_tour(self):
        out = self.ok(run("demo"))
        steps = re.findall(r"^\[(\d)/7\] (.*)$", out, re.M)
        self.assertEqual([int(n) for n, _ in steps], list(range(1, 8)))
        titles = " | ".join(t for _, t in steps)
        for word in ("Validate", "root", "transfers", "folder", "Stream", "season pack",
                     "failure"):
            self.assertIn(word, titles)
        sections = re.split(r"^\[\d/7\] ", out, flags=re.M)[1:]
        self.assertRegex(sections[0], r"ok: Premiumize account, ID [0-9a-f]{8}-[0-9a-f]{4}-4")
        self.assertIn("requests: none", sections[1])
        self.assertIn("dir   Show.S01.1080p.WEB        -  tFo2Show", sections[2])
        self.assertNotIn("Sintel", sections[2])  # still running: no folder yet
        self.assertIn("id=Fo2Show", sections[3])
        self.assertIn("file  Show.S01E02.1080p.WEB.mkv  1.5 GiB  fIt22", sections[3])
        self.assertIn("url:  https://dl.example.invalid/It22/Show.S01E02.1080p.WEB.mkv",
                      sections[4])
        self.assertIn("POST https://www.premiumize.me/api/transfer/create?apikey=***", sections[5])
        self.assertIn("instant:  Show.S02E03.1080p.WEB.mkv  1.3 GiB", sections[5])
        self.assertIn("result:   -4, exit status 4", sections[6])
        self.assertIn("error:    GET https://www.premiumize.me/api/item/details?apikey=***&id=It99:"
                      " connection reset by peer", sections[6])
        self.assertNotIn(DEMO_KEY, out)


class FakeTransport(Case):
    def test_validate(self):
        self.assertRegex(self.ok(fake("validate")),
                         r"^ok: Premiumize account, ID [0-9a-f-]{36}\n$")
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump({"ClientSecret": f"  {DEMO_KEY} ", "ID": "acct-1"}, f)
            f.flush()
            out = self.ok(run("validate", "--json", "--settings", f.name, "--script", DEMO_SCRIPT))
        self.assertEqual(out, '{"RuntimeType":"Premiumize","ID":"acct-1"}\n')

    def test_bad_settings_and_refused_key(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            f.write('{"APIKey":"k-0000000","RuntimeType":"premiumize"}')
            f.flush()
            self.one_line_error(run("validate", "--settings", f.name, "--transport", "fake"), 8,
                                'RuntimeType is "premiumize", this handler is "Premiumize"')
        # The fake refuses this key like the service does.
        self.one_line_error(fake("validate", key="QX-NIL-TOK"), 1, "authentication_failed")

    def test_ls(self):
        self.assertEqual(self.ok(fake("ls")),
                         "KIND  NAME       SIZE  LOCATOR\n"
                         "dir   transfers     -  transfers\n"
                         "dir   files         -  files\n")
        out = self.ok(fake("ls", "files"))
        self.assertIn("file  Big Buck Bunny (2008)/big_buck_bunny_1080p.mp4  691.5 MiB  fIt11", out)
        self.assertEqual(self.ok(fake("ls", "fFo3Extras")), "(empty)\n")
        listing = json.loads(self.ok(fake("ls", "--json", "transfers")))
        self.assertEqual([e["locator"] for e in listing], ["tFo2Show", "tFo1Bbb"])
        self.one_line_error(fake("ls", "Transfers"), 2, "no such folder: Transfers")
        self.one_line_error(fake("ls", "tUnscripted"), 2, "folder/list answered HTTP 404")

    def test_stream(self):
        entry = json.loads(self.ok(fake("ls", "--json", "tFo1Bbb")))[0]
        # An entry with a link answers at once; a locator goes through item/details.
        self.assertEqual(self.ok(fake("stream", json.dumps(entry))),
                         "url:  https://dl.example.invalid/It11/big_buck_bunny_1080p.mp4\n")
        self.assertEqual(self.ok(fake("stream", "fIt21")),
                         "url:  https://dl.example.invalid/It21/Show.S01E01.1080p.WEB.mkv\n"
                         "name: Show.S01E01.1080p.WEB.mkv\n"
                         "size: 1.4 GiB (1503238553 bytes)\n")
        self.assertEqual(json.loads(self.ok(fake("stream", "--json", "https://h/x.mkv"))),
                         {"url": "https://h/x.mkv", "name": "", "size": -1})
        err = self.one_line_error(fake("stream", "fIt99"), 4, "connection reset by peer")
        self.assertIn("apikey=***", err)
        self.one_line_error(fake("stream", "{}"), 2, "entry has no locator/link/path/id")
        self.one_line_error(fake("stream", "{not json"), 8, "entry is not a JSON object")

    def test_add(self):
        magnet = "magnet:?xt=urn:btih:" + "ab" * 20 + "&dn=Show.S02"
        out = self.ok(fake("add", magnet, "--full-season", "--season", "2", "--episode", "1"))
        self.assertEqual(out, "transfer: tr-84  Show.S02.1080p.WEB (torrent)\n"
                              "instant:  Show.S02E01.1080p.WEB.mkv  1.4 GiB\n"
                              "url:      https://dl.example.invalid/cache/Show.S02E01.1080p.WEB.mkv\n")
        # Without a season pack choice the largest file is the instant one.
        result = json.loads(self.ok(fake("add", "--json", magnet)))
        self.assertEqual(result["InstantName"], "Show.S02E02.1080p.WEB.mkv")
        self.assertEqual(result["Payload"]["id"], "tr-84")
        self.one_line_error(fake("add", ""), 8, "Link is empty")
        self.one_line_error(fake("add", "https://unscripted.invalid/x.torrent"), 5,
                            "Link is not a magnet, a redirect-to-magnet or a torrent file")

    def test_add_nothing_instant_removes_again(self):
        with open(DEMO_SCRIPT) as f:
            rules = json.load(f)["rules"]
        for rule in rules:
            if rule["url"].startswith("transfer/directdl"):
                rule["body"] = {"status": "success", "content": []}
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump(rules, f)
            f.flush()
            magnet = "magnet:?xt=urn:btih:" + "cd" * 20
            out = self.ok(run("add", magnet, "--keep-instant-only", "--script", f.name,
                              key=DEMO_KEY))
        self.assertEqual(out, "transfer: tr-84  Show.S02.1080p.WEB (torrent)\n"
                              "instant:  none: not in the service's cache; "
                              "the transfer was removed again\n")


@unittest.skipUnless(DOUBLE, "the loopback service double is not built")
class Loopback(Case):
    """Over HTTP through kdra_curl to the service double on 127.0.0.1."""

    @classmethod
    def setUpClass(cls):
        cls.proc = subprocess.Popen([DOUBLE], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True)
        cls.port = int(cls.proc.stdout.readline())
        cls.token = cls.proc.stdout.readline().strip()
        cls.root = f"http://127.0.0.1:{cls.port}/"
        with open(cls.fixture()) as f:
            cls.key = json.load(f)["apikey"]
        SECRETS.add(cls.key)

    @staticmethod
    def fixture():
        here = os.path.dirname(os.path.abspath(__file__))
        return os.path.join(here, "..", "..", "tools", "service_double", "account.json")

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.communicate(timeout=30)

    def setUp(self):
        self.control("reset")

    def control(self, what, **params):
        data = urllib.parse.urlencode(params).encode()
        request = urllib.request.Request(self.root + "control/" + what, data=data,
                                         headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(request, timeout=10) as r:
            r.read()

    def kdra(self, *args, key=None, root=None):
        return run(*args, "--api-root", root or self.root + "api/",
                   key=self.key if key is None else key)

    def test_validate(self):
        self.assertRegex(self.ok(self.kdra("validate")), r"^ok: Premiumize account, ID ")
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump({"APIKey": self.key, "ID": "from-file"}, f)
            f.flush()
            out = self.ok(run("validate", "--settings", f.name, "--api-root", self.root + "api"))
        self.assertEqual(out, "ok: Premiumize account, ID from-file\n")
        out = self.ok(run("validate", "--api-key", self.key, "--api-root", self.root + "api/"))
        self.assertIn("ok:", out)
        self.one_line_error(self.kdra("validate", key="wrong-key-123"), 1,
                            "authentication_failed")

    def test_browse_and_stream(self):
        transfers = self.ok(self.kdra("ls", "transfers"))
        self.assertIn("dir   Show S01     -  tD1", transfers)
        self.assertNotIn("Still queued", transfers)
        folder = json.loads(self.ok(self.kdra("ls", "--json", "tD1")))
        self.assertEqual([(e["name"], e["folder"]) for e in folder],
                         [("Season 1", True), ('notes "draft".txt', False)])
        episodes = json.loads(self.ok(self.kdra("ls", "--json", folder[0]["locator"])))
        self.assertEqual(self.ok(self.kdra("stream", json.dumps(episodes[0]))),
                         f"url:  {self.root}dl/F1/Show.S01E01.mkv\n")
        out = self.ok(self.kdra("stream", "fF4"))
        self.assertIn("name: Film (2020).mkv\n", out)
        self.assertIn("size: 1.4 GiB (1500000000 bytes)\n", out)
        self.assertIn("readme.txt", self.ok(self.kdra("ls", "files")))

    def test_add_each_kind_of_source(self):
        magnet = "magnet:?xt=urn:btih:" + "1" * 40 + "&dn=Show.S01"
        out = self.ok(self.kdra("add", magnet, "--full-season", "--season", "1",
                                "--episode", "2"))
        self.assertIn("instant:  Show.S01E02.mkv  500 B\n", out)
        self.assertIn(f"url:      {self.root}dl/c1/Show.S01E02.mkv\n", out)
        for link, name in (("links/redirect", "Film.2020.mkv"),
                           ("links/torrent-text", "Show.S03E01.mkv"),
                           ("links/torrent-binary", "Show.S02E01.mkv")):
            with self.subTest(link=link):
                result = json.loads(self.ok(self.kdra("add", "--json", self.root + link)))
                self.assertEqual(result["InstantName"], name)
        self.one_line_error(self.kdra("add", self.root + "links/hello"), 5,
                            "Link is not a magnet, a redirect-to-magnet or a torrent file")
        uncached = "magnet:?xt=urn:btih:" + "9" * 40
        out = self.ok(self.kdra("add", uncached, "--keep-instant-only"))
        self.assertIn("the transfer was removed again", out)

    def test_faults_map_to_exit_statuses(self):
        table = [
            (("validate",), "account/info", {"status": 500}, 4, "account/info answered HTTP 500"),
            (("ls", "transfers"), "transfer/list", {"status": 429}, 3,
             "transfer/list answered HTTP 429"),
            (("ls", "tD1"), "folder/list", {"status": 404}, 2, "folder/list answered HTTP 404"),
            (("ls", "files"), "item/listall", {"malformed": 1}, 5, "item/listall: "),
            (("stream", "fF1"), "item/details", {"drop": 1}, 4, "GET "),
        ]
        for argv, endpoint, fault, status, message in table:
            with self.subTest(endpoint=endpoint):
                self.control("reset")
                self.control("fault", endpoint=endpoint, **fault)
                err = self.one_line_error(self.kdra(*argv), status, message)
                if message == "GET ":
                    self.assertIn("apikey=***", err)

    def test_unreachable_service(self):
        # A port with nothing listening: the connection is refused.
        # The message names the request as the library made it, key masked.
        self.one_line_error(self.kdra("validate", root="http://127.0.0.1:9/api/"), 4,
                            "kdra: GET https://www.premiumize.me/api/account/info?apikey=***: ")


if __name__ == "__main__":
    unittest.main(verbosity=2)
