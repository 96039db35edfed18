#!/usr/bin/env python3
"""Seeds for every fuzz target, cut from the sample content makecontent writes.

    fuzz/make_seeds.py build/test/tools/makecontent      (runs it into a scratch folder)
    fuzz/make_seeds.py --content /path/to/written/content

writes fuzz/seeds/<target>/ (a few small files per target; where the content
has only larger files, the smallest cut to MAX_BYTES) and leaves fuzz/seeds/script's hand-made seeds alone except
for the ones it adds. Targets whose input has a prefix (mox, piece, cpo,
ptx, lzss, script) get it added here, as the target reads it. Run it again
when the content's formats change; the seeds are kept in the repository so
that a fuzz run needs no content build.
"""
import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
MAX_BYTES = 64 * 1024  # a seed larger than this slows every run; its head still reaches the parsers
PER_TARGET = 3


def files(content, *patterns):
    """The content's files matching any pattern (case-insensitive), smallest
    first; files larger than MAX_BYTES only when nothing smaller matches."""
    found = set()
    for root, _, names in os.walk(content):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), content)
            for p in patterns:
                if glob.fnmatch.fnmatch(rel.lower(), p.lower()):
                    found.add(rel)
    ordered = sorted(found, key=lambda r: (os.path.getsize(os.path.join(content, r)), r))
    small = [r for r in ordered if os.path.getsize(os.path.join(content, r)) <= MAX_BYTES]
    return small or ordered[:1]


def spread(items, n=PER_TARGET):
    """n items spread over a list sorted by size: small, middle and large ones."""
    if len(items) <= n:
        return list(items)
    step = (len(items) - 1) / (n - 1)
    return [items[round(i * step)] for i in range(n)]


def read(content, rel):
    with open(os.path.join(content, rel), "rb") as f:
        return f.read(MAX_BYTES)


def seed_name(rel):
    return re.sub(r"[^A-Za-z0-9._-]", "_", rel)


def plain(*patterns, n=PER_TARGET):
    def make(content):
        return [(seed_name(r), read(content, r)) for r in spread(files(content, *patterns), n)]
    return make


def model(pattern):
    # Byte 0 the load options (0: plain), bytes 1-2 the MTL text's length, the
    # MTL text, then the MOX file.
    def make(content):
        out = []
        pairs = []
        for rel in files(content, pattern):
            mtl = os.path.splitext(rel)[0] + ".MTL"
            if os.path.exists(os.path.join(content, mtl)):
                pairs.append((rel, mtl))
        for rel, mtl in spread(pairs):
            text = read(content, mtl)[:0xFFFF]
            out.append((seed_name(rel), bytes([0x20]) + struct.pack("<H", len(text)) + text + read(content, rel)))
        return out
    return make


def prefixed(prefix, *patterns):
    def make(content):
        return [(seed_name(r), prefix + read(content, r)) for r in spread(files(content, *patterns))]
    return make


def lzss(content):
    # Two bytes of output length, then the stream: content bytes read as a
    # stream give the decoder literal and copy runs of every kind.
    out = []
    for rel in spread(files(content, "*.ptx", "*.txt", "*.wav"), 3):
        data = read(content, rel)[:4096]
        out.append((seed_name(rel), struct.pack("<H", min(len(data) * 2, 0xFFFF)) + data))
    return out


def script(content):
    # Two script bodies split by byte 1: the project's own script bodies.
    bodies = []
    for rel in files(content, "*.mnu"):
        text = read(content, rel).decode("cp1252", "replace")
        for m in re.finditer(r"Script\s+\w+\s*\(\s*\)\s*\{", text):
            depth, i = 1, m.end()
            while i < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            if depth == 0:
                bodies.append(text[m.end():i - 1].strip())
    bodies.sort(key=len, reverse=True)
    out = []
    for k in range(0, min(len(bodies), 2 * PER_TARGET), 2):
        pair = bodies[k] + "\x01" + (bodies[k + 1] if k + 1 < len(bodies) else "")
        out.append(("runtime_%d" % (k // 2), pair.encode("cp1252", "replace")))
    return out


TARGETS = {
    "fuzz_cob": plain("*.cob"),
    "fuzz_cpo": prefixed(b"\x00", "*.cpo"),
    "fuzz_damage": plain("damage*.txt"),
    "fuzz_dataset": plain("*.nds"),
    "fuzz_fe_font": plain("FrontEnd/*.fnt"),
    "fuzz_fe_tga": plain("FrontEnd/*.tga", "stdstuff/*.tga"),
    "fuzz_geo": plain("*.geo"),
    "fuzz_grass": plain("*.ro1", "*.ro2"),
    "fuzz_ini": plain("*.ini"),
    "fuzz_lzss": lzss,
    "fuzz_media": plain("*.ogg", "*.avi", "*.wmv", "Sounds/*.wav"),
    "fuzz_mox": model("stdstuff/*.mox"),
    "fuzz_piece": model("Scenarios/*/Objects/*.mox"),
    "fuzz_platestrip": plain("stdstuff/platefont*.tga", "stdstuff/bezfont.tga", "stdstuff/plate0*.tga"),
    "fuzz_ptx": prefixed(b"\x0b", "*.ptx"),
    "fuzz_qad": plain("*.qad"),
    "fuzz_savegame": plain("*.nds"),
    "fuzz_script": script,
    "fuzz_setupconfig": plain("Config.ini", "SetUp_Vozo.ini"),
    "fuzz_slt": plain("*.slt"),
    "fuzz_smp": plain("*.smp"),
    "fuzz_sni": plain("*.sni"),
    "fuzz_sound": plain("Sounds/*.wav", "Motoren/*.csx"),
    "fuzz_str": plain("*.str"),
    "fuzz_textpage": plain("Texte/*.txt"),
    "fuzz_tga": plain("*.tga"),
    "fuzz_tob": plain("*.tob"),
    "fuzz_tokenizer": plain("*.txt", "*.slt", "*.sky", "*.lvl"),
    "fuzz_trafficvehicle": plain("Traffic/*/_*.txt"),
    "fuzz_tree": plain("*.tree"),
    "fuzz_trk": plain("*.trk"),
    "fuzz_trl": plain("*.trl"),
    "fuzz_vef": plain("*.vef"),
    "fuzz_vgk": plain("*.mnu"),
    "fuzz_wtr": plain("*.wtr"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("makecontent", nargs="?", help="the makecontent program to run")
    parser.add_argument("--content", help="a folder makecontent has written")
    args = parser.parse_args()
    scratch = None
    content = args.content
    if not content:
        if not args.makecontent:
            parser.error("give the makecontent program or --content")
        scratch = tempfile.mkdtemp(prefix="m42_seeds_")
        content = os.path.join(scratch, "content")
        subprocess.run([args.makecontent, content], check=True, stdout=subprocess.DEVNULL)
    try:
        targets = {os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(HERE, "fuzz_*.cpp"))}
        missing = sorted(targets - TARGETS.keys())
        if missing:
            sys.exit("make_seeds: no seeds known for " + ", ".join(missing))
        for target in sorted(targets):
            folder = os.path.join(SEEDS, target[len("fuzz_"):])
            made = TARGETS[target](content)
            if not made:
                sys.exit("make_seeds: the content has nothing for " + target)
            os.makedirs(folder, exist_ok=True)
            for old in glob.glob(os.path.join(folder, "content_*")):
                os.remove(old)
            for name, data in made:
                with open(os.path.join(folder, "content_" + name), "wb") as f:
                    f.write(data)
            print("%-22s %d seeds, %d bytes" % (target, len(made), sum(len(d) for _, d in made)))
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
