#!/usr/bin/env python3
"""Parses every source file of the game, the sample content, the tools and
the fuzz targets with clang (syntax and semantics only, no code), so that a
construct the test build's GCC accepts and the fuzz build's clang refuses is
found by the test run and not by the next fuzz build.

    tools/clang_syntax_check.py BUILD_DIR [JOBS]

BUILD_DIR is a configured build (its compile_commands.json gives each file's
flags; where the build compiles a library's files in batches, the files a
batch includes take the batch's flags). The fuzz targets are not part of
that build: they take a content file's flags with the folders the fuzz
build adds. Exit status 1 when clang refuses any file; its messages are
printed.

The files of one folder that share their flags are read as one unit (a file
that includes each of them in turn), so that the headers they share are
parsed once per folder instead of once per file: most of clang's time goes
to the headers. A unit that clang refuses is read again as two halves, each
half likewise, down to single files: a refusal is reported against its own
file, and a name that two files of a folder both keep to themselves (which
clashes in one unit) never counts as a refusal; such names cost a reading
of each half, so the files of a folder keep their own names apart. The
game's, the benchmarks' and the fuzz build's compilers build every one of
these files on its own, which finds a file that only compiles after another
one's includes; the fuzz targets are built by no other compiler here and are
read one by one.
"""
import hashlib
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
            # The test programs' precompiled framework header is GCC's and
            # no file of these folders needs it.
            if not (w == "-include" and os.path.basename(words[i + 1]).startswith("cmake_pch.")):
                keep += [w, words[i + 1]]
            i += 2
            continue
        if w.startswith(("-I", "-D", "-std=", "-isystem")):
            keep.append(w)
        i += 1
    return keep


def unity_sources(path):
    """The source files a unity batch file of the build includes (the build
    compiles a library's files in batches; the compile commands name only the
    batch files), else None."""
    if os.sep + "Unity" + os.sep not in path or not os.path.basename(path).startswith("unity_"):
        return None
    sources = []
    with open(path) as f:
        for line in f:
            if line.startswith("#include \""):
                sources.append(line.strip()[len("#include \""):-1])
    return sources


def main():
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)
    work = []
    content_flags = None
    for entry in database:
        flags = clang_args(entry.get("command") or shlex.join(entry["arguments"]))
        for path in unity_sources(entry["file"]) or [entry["file"]]:
            rel = os.path.relpath(path, ROOT)
            if rel.split(os.sep)[0] not in FOLDERS:
                continue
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

    def clang(path, flags):
        cmd = ["clang++", "-fsyntax-only", "-w"] + flags + [path]
        r = subprocess.run(cmd, capture_output=True, text=True, cwd=build)
        return r.returncode, r.stderr

    # Units: the files of one folder with one set of flags; a fuzz target alone.
    # A file that several programs compile with the same flags (the race's
    # start-up links) is read once.
    units = {}
    for rel, flags in dict.fromkeys((rel, tuple(flags)) for rel, flags in work):
        alone = rel.startswith("fuzz" + os.sep)
        key = (rel if alone else os.path.dirname(rel), tuple(flags))
        units.setdefault(key, []).append(rel)
    unit_dir = os.path.join(build, "clang-syntax-check")
    os.makedirs(unit_dir, exist_ok=True)

    def check_files(name, flags, files):
        """Each of the files read by clang: as one unit while that unit is
        accepted, else the two halves in turn, down to single files."""
        if len(files) == 1:
            code, err = clang(os.path.join(ROOT, files[0]), flags)
            return [(files[0], code, err)]
        tag = hashlib.sha1("\0".join(flags + files).encode()).hexdigest()[:8]
        path = os.path.join(unit_dir, f"{name.replace(os.sep, '_')}_{tag}.cpp")
        with open(path, "w") as f:
            for rel in files:
                f.write(f'#include "{os.path.join(ROOT, rel)}"\n')
        code, _ = clang(path, flags)
        if code == 0:
            return [(rel, 0, "") for rel in files]
        half = len(files) // 2
        return check_files(name, flags, files[:half]) + check_files(name, flags, files[half:])

    def check_unit(item):
        (name, flags), files = item
        return check_files(name, list(flags), files)

    failed = 0
    # The largest units first, so that the last one to finish is a short one.
    order = sorted(units.items(), key=lambda u: -len(u[1]))
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for results in pool.map(check_unit, order):
            for rel, code, err in results:
                if code != 0:
                    failed += 1
                    print(f"clang refuses {rel}:\n{err}")
    print(f"clang syntax check: {len(work)} files in {len(units)} units, {failed} refused")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
