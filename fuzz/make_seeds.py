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

The Config.ini seeds depend on the renderer makecontent sees: on a software
renderer it chooses 640 x 480, on a graphics card 800 x 600. The shipped
seeds are made for the software renderer, as the machines without a
graphics card that run the game and its tests have it: makecontent run from
here gets SDL's offscreen video driver (Mesa's software renderer), and
content given with --content should be written the same way
(SDL_VIDEODRIVER=offscreen build/test/tools/makecontent DIR; the test
build's also needs ASAN_OPTIONS=detect_leaks=0).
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


# The replay format (race/replay/ReplayFiles.h): what a cut of a demo
# replay has to keep consistent.
REPLAY_HEAD = 48 + 64
REPLAY_CAR = 12 + 32 + 32
REPLAY_TYPE = 32 + 32
REPLAY_VEHICLE = 32
REPLAY_PARTS = 32
REPLAY_FRAME_HEAD, REPLAY_CAR_STATE, REPLAY_TRAFFIC_STATE, REPLAY_TRAILER_STATE = 28, 56, 46, 42
STREAM_HEAD = 16
SKID_RECORD, PARTICLE_RECORD = 36, 32
PYLO_INDEX = 16 + 8 + 256
PYLO_DATA = PYLO_INDEX + 4 * 45000
REPLAY_FRAMES = 25     # the first second of a demo race
STREAM_RECORDS = 40


def s32(data, at):
    return struct.unpack_from("<i", data, at)[0]


def cut_main(data, frames):
    """The header and descriptors of a ".rpy" and its first frames, with the
    frame count set to what is kept."""
    cars, traffic, trailers, types = s32(data, 8), s32(data, 12), s32(data, 16), s32(data, 40)
    at, parts = REPLAY_HEAD, 0
    for _ in range(cars):
        n = s32(data, at + 12 + 32 + 20)
        at += REPLAY_CAR + (REPLAY_PARTS if n > 0 else 0)
        parts += n
    for count, type_count in ((traffic, types & 0xFFFF), (trailers, (types >> 16) & 0xFFFF)):
        if count < 1:
            continue
        at += type_count * REPLAY_TYPE
        for _ in range(count):
            n = s32(data, at + 4)
            at += REPLAY_VEHICLE + (REPLAY_PARTS if n > 0 else 0)
            parts += n
    record = (REPLAY_FRAME_HEAD + REPLAY_CAR_STATE * cars + REPLAY_TRAFFIC_STATE * traffic
              + REPLAY_TRAILER_STATE * trailers + 2 * parts)
    frames = min(frames, s32(data, 4), (len(data) - at) // record)
    out = bytearray(data[:at + frames * record])
    struct.pack_into("<i", out, 4, frames)
    return bytes(out), frames


def cut_stream(data, record):
    """A ".rps" or ".rpc": its first records and their count."""
    if len(data) < STREAM_HEAD:
        return data
    count = max(0, min(s32(data, 4), STREAM_RECORDS, (len(data) - STREAM_HEAD) // record))
    out = bytearray(data[:STREAM_HEAD + count * record])
    struct.pack_into("<i", out, 4, count)
    return bytes(out)


def cut_pylo(data, frames):
    """A ".rpp": the frame index of the kept frames and their blocks (the
    index itself is always whole: 45000 entries)."""
    if len(data) < PYLO_DATA:
        return data
    index = list(struct.unpack_from("<%di" % 45000, data, PYLO_INDEX))
    later = [o for o in index[frames:] if o >= PYLO_DATA]
    end = min(later) if later else len(data)
    out = bytearray(data[:end])
    for k in range(frames, 45000):
        struct.pack_into("<i", out, PYLO_INDEX + 4 * k, -1)
    struct.pack_into("<i", out, 4, frames)
    struct.pack_into("<i", out, 8, len(out))
    return bytes(out)


def replay(content):
    """The first frames of each demo replay, all four streams, in the replay
    targets' layout: a flag byte (bit 0 demo), the lengths of the ".rpy",
    ".rps" and ".rpc", then the four files. Each as a demo and as a saved
    replay."""
    out = []
    for rel in files_all(content, "Replays/*.rpy")[:1]:
        base = os.path.splitext(os.path.join(content, rel))[0]

        def sister(ext):
            path = base + "." + ext
            if not os.path.exists(path):
                return b""
            with open(path, "rb") as f:
                return f.read()
        main, frames = cut_main(sister("rpy"), REPLAY_FRAMES)
        skid = cut_stream(sister("rps"), SKID_RECORD)
        clouds = cut_stream(sister("rpc"), PARTICLE_RECORD)
        pylo = cut_pylo(sister("rpp"), frames)
        body = struct.pack("<III", len(main), len(skid), len(clouds)) + main + skid + clouds + pylo
        for flag, kind in ((1, "demo"), (0, "saved")):
            out.append((seed_name(rel) + "_" + kind, bytes([flag]) + body))
    return out


def files_all(content, pattern):
    """Every file matching, whatever its size, smallest first."""
    found = []
    for root, _, names in os.walk(content):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), content)
            if glob.fnmatch.fnmatch(rel.lower(), pattern.lower()):
                found.append(rel)
    return sorted(found, key=lambda r: (os.path.getsize(os.path.join(content, r)), r))


def ini(content):
    """The content's INI files, and song-id files as the soundtrack scan
    writes them with the id counter at its guard (the largest id, and a
    negative one) and just below it, so that a run reaches the guard."""
    out = plain("*.ini")(content)
    songs = [os.path.basename(r) for r in files_all(content, "MyMusic/*/*")]
    uids = "".join("%s=%d\r\n" % (name, 1 + k) for k, name in enumerate(songs[:3]))
    for name, current in (("at_the_largest_id", 2147483647), ("negative", -5), ("below_the_largest_id", 2147483646)):
        text = "[Current]\r\nCurrentID=%d\r\n[UIDs]\r\n%s" % (current, uids)
        out.append(("songid_" + name, text.encode("cp1252", "replace")))
    return out


TARGETS = {
    "fuzz_cob": plain("*.cob"),
    "fuzz_cpo": prefixed(b"\x00", "*.cpo"),
    "fuzz_checkpoints": plain("RaceDat/*.cpt", "RaceDat/*.wpt"),
    "fuzz_damage": plain("damage*.txt"),
    "fuzz_dataset": plain("*.nds"),
    "fuzz_fe_font": plain("FrontEnd/*.fnt"),
    "fuzz_fe_tga": plain("FrontEnd/*.tga", "stdstuff/*.tga"),
    "fuzz_geo": plain("*.geo"),
    "fuzz_grass": plain("*.ro1", "*.ro2"),
    "fuzz_ini": ini,
    "fuzz_lzss": lzss,
    "fuzz_media": plain("*.ogg", "*.avi", "*.wmv", "Sounds/*.wav"),
    "fuzz_mox": model("stdstuff/*.mox"),
    "fuzz_piece": model("Scenarios/*/Objects/*.mox"),
    "fuzz_platestrip": plain("stdstuff/platefont*.tga", "stdstuff/bezfont.tga", "stdstuff/plate0*.tga"),
    "fuzz_ptx": prefixed(b"\x0b", "*.ptx"),
    "fuzz_qad": plain("*.qad"),
    "fuzz_replay": replay,
    "fuzz_replay_play": replay,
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
        # The test build's makecontent runs under the sanitizers: its leak
        # check at exit would fail the run.
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ASAN_OPTIONS="detect_leaks=0")
        subprocess.run([args.makecontent, content], check=True, stdout=subprocess.DEVNULL, env=env)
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
