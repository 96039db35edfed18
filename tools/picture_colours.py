#!/usr/bin/env python3
"""Counts the distinct colours of every picture the test suite saved.

Usage: tools/picture_colours.py [build/test/pictures] [--below N]

A picture with very few colours often shows nothing (saved after a clear, or
too small to judge); the list is sorted with the poorest first.
"""
import glob
import os
import struct
import sys


def colours(path):
    data = open(path, "rb").read()
    if len(data) < 18 or data[2] != 2:
        return None
    width, height = struct.unpack("<HH", data[12:16])
    step = data[16] // 8
    start = 18 + data[0]
    pixels = data[start:start + width * height * step]
    return width, height, len({pixels[i:i + 3] for i in range(0, len(pixels), step)})


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    below = 8
    if "--below" in sys.argv:
        below = int(sys.argv[sys.argv.index("--below") + 1])
        args = [a for a in args if a != str(below)]
    folder = args[0] if args else "build/test/pictures"
    rows = []
    for path in sorted(glob.glob(os.path.join(folder, "*.tga"))):
        got = colours(path)
        if got is not None:
            rows.append((got[2], got[0], got[1], os.path.basename(path)))
    rows.sort()
    for count, width, height, name in rows:
        print(f"{count:8d}  {width}x{height}  {name}")
    poor = sum(1 for r in rows if r[0] < below)
    print(f"{len(rows)} pictures, {poor} with fewer than {below} colours")


if __name__ == "__main__":
    main()
