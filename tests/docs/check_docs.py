#!/usr/bin/env python3
"""Keeps the documents' examples true to the code.

    check_docs.py --program NAME=COMMAND... [--absent NAME]... --doc FILE...

A fenced block right after a marker line is checked against its source:

    <!-- snippet: examples/host_guide.c load -->   the lines between
        "/* [guide:load] */" and "/* [/guide:load] */" of that file, dedented
    <!-- output: host_guide validate -->            the lines a program printed
        after "@@ validate" and before the next "@@" line

Every C and JSON block of a checked document must carry a marker, so no
example escapes the check. --absent names a program that this build cannot
run (its parts are not built); its output blocks are reported and skipped. Paths in snippet markers are relative to the
repository's top folder.
"""
import argparse
import os
import re
import subprocess
import sys
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = re.compile(r"^<!-- (snippet|output): (\S+) (\S+) -->$")
FENCE = re.compile(r"^(\s*)```(\w*)\s*$")
CHECKED_LANGS = {"c", "json"}


def snippet(path, name):
    lines = open(os.path.join(ROOT, path), encoding="utf-8").read().split("\n")
    begin, end = f"/* [guide:{name}] */", f"/* [/guide:{name}] */"
    starts = [i for i, l in enumerate(lines) if l.strip() == begin]
    ends = [i for i, l in enumerate(lines) if l.strip() == end]
    if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
        raise LookupError(f"{path} has no single part {name}")
    return textwrap.dedent("\n".join(lines[starts[0] + 1 : ends[0]])).strip("\n")


def program_sections(command):
    run = subprocess.run(command, shell=True, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise RuntimeError(f"{command} exited {run.returncode}:\n{run.stderr}")
    sections, name = {}, None
    for line in run.stdout.split("\n"):
        if line.startswith("@@ "):
            name = line[3:].strip()
            sections[name] = []
        elif name is not None:
            sections[name].append(line)
    return {k: "\n".join(v).strip("\n") for k, v in sections.items()}


def blocks(doc):
    """(line number, marker or None, language, text) of every fenced block."""
    lines = open(doc, encoding="utf-8").read().split("\n")
    i, found = 0, []
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        marker = None
        j = i - 1
        while j >= 0 and not lines[j].strip():
            j -= 1
        if j >= 0:
            marker = MARKER.match(lines[j].strip())
        indent = len(m.group(1))
        k = i + 1
        while k < len(lines) and lines[k].strip() != "```":
            k += 1
        body = [l[indent:] if l[:indent].strip() == "" else l for l in lines[i + 1 : k]]
        found.append((i + 1, marker, m.group(2), "\n".join(body)))
        i = k + 1
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", default=[], help="NAME=COMMAND")
    ap.add_argument("--absent", action="append", default=[])
    ap.add_argument("--doc", action="append", default=[])
    args = ap.parse_args()
    outputs = {}
    for p in args.program:
        name, _, command = p.partition("=")
        outputs[name] = program_sections(command)
    problems, checked, skipped = [], 0, 0
    for doc in args.doc:
        for line, marker, lang, text in blocks(doc):
            where = f"{os.path.relpath(doc, ROOT)}:{line}"
            if marker is None:
                if lang in CHECKED_LANGS:
                    problems.append(f"{where}: a {lang} block without a snippet or output marker")
                continue
            kind, source, name = marker.groups()
            try:
                if kind == "snippet":
                    want = snippet(source, name)
                elif source in args.absent:
                    skipped += 1
                    continue
                else:
                    if source not in outputs:
                        raise LookupError(f"no program {source} was run")
                    if name not in outputs[source]:
                        raise LookupError(f"{source} printed no section {name}")
                    want = outputs[source][name]
            except LookupError as e:
                problems.append(f"{where}: {e}")
                continue
            checked += 1
            if text.strip("\n") != want:
                problems.append(f"{where}: differs from {kind} {source} {name}:\n"
                                f"--- document\n{text}\n--- {kind}\n{want}")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    print(f"{checked} examples match their sources"
          + (f"; {skipped} outputs of {', '.join(args.absent)} not built here" if skipped else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
