#!/usr/bin/env python3
"""Parses every source file of the game, the sample content, the tools and
the fuzz targets with clang (syntax and semantics only, no code), so that a
construct the test build's GCC accepts and the fuzz build's clang refuses is
found by the test run and not by the next fuzz build.

    tools/clang_syntax_check.py BUILD_DIR [JOBS]

BUILD_DIR is a configured build (its compile_commands.json gives each file's
flags). The fuzz targets are not part of that build: they take a content
file's flags with the folders the fuzz build adds. Exit status 1 when clang
refuses any file; its messages are printed.
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = ("src", "content", "tools", "fuzz")


def clang_args(command):
    """The compile command's flags that clang needs to read the file the
    same way: defines, include folders and the language standard."""
    words = shlex.split(command)
    keep = []
    i = 1
    while i < len(words):
        w = words[i]
        if w in ("-I", "-isystem", "-D", "-include") and i + 1 < len(words):
            keep += [w, words[i + 1]]
            i += 2
            continue
        if w.startswith(("-I", "-D", "-std=", "-isystem")):
            keep.append(w)
        i += 1
    return keep


def main():
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)
    work = []
    content_flags = None
    for entry in database:
        rel = os.path.relpath(entry["file"], ROOT)
        if rel.split(os.sep)[0] not in FOLDERS:
            continue
        flags = clang_args(entry.get("command") or shlex.join(entry["arguments"]))
        if rel.startswith("content" + os.sep) and content_flags is None:
            content_flags = flags
        work.append((rel, flags))
    fuzz = os.path.join(ROOT, "fuzz")
    if content_flags is not None:
        extra = ["-I" + os.path.join(ROOT, d) for d in ("src", "tests", "content")]
        for name in sorted(os.listdir(fuzz)):
            if name.startswith("fuzz_") and name.endswith(".cpp"):
                work.append((os.path.join("fuzz", name), content_flags + extra))
    if not work:
        print("clang syntax check: no source files found in", build)
        return 1

    def check(item):
        rel, flags = item
        cmd = ["clang++", "-fsyntax-only", "-w"] + flags + [os.path.join(ROOT, rel)]
        r = subprocess.run(cmd, capture_output=True, text=True, cwd=build)
        return rel, r.returncode, r.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for rel, code, err in pool.map(check, work):
            if code != 0:
                failed += 1
                print(f"clang refuses {rel}:\n{err}")
    print(f"clang syntax check: {len(work)} files, {failed} refused")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
