#!/usr/bin/env python3
"""Seeds of BffFuzz: BFF files laid out as the image writer writes them (a
page record FF FE with previous and next offsets, line records FF FF with
their byte count and runs, FF FF FF FF at the end of a page, an open record
last), one and two pages, and a file without page records.

    fuzz/corpus/make_bff_seeds.py   (from the repository root)
"""
import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "BffFuzz"


def run(n):
    return bytes([n]) if n < 128 else struct.pack(">H", 0x8000 | n)


def line(runs):
    codes = b"".join(run(n) for n in runs)
    return b"\xff\xff" + struct.pack(">H", len(codes)) + codes


def page(width, height, shift):
    rows = []
    for y in range(height):
        black = min(width, (y + shift) % width + 1)
        rows.append(line([0, black, width - black]))
    return b"".join(rows) + b"\xff\xff\xff\xff"


def paged(pages):
    out = b""
    prev = -1
    for body in pages:
        start = len(out)
        nxt = 10 + len(body)
        out += b"\xff\xfe" + struct.pack(">ii", prev, nxt) + body
        prev = -nxt
    out += b"\xff\xfe" + struct.pack(">ii", prev, -1)
    return out


def main():
    OUT.mkdir(exist_ok=True)
    (OUT / "one-page.bff").write_bytes(paged([page(10, 4, 0)]))
    (OUT / "two-pages.bff").write_bytes(paged([page(10, 4, 0), page(300, 3, 5)]))
    (OUT / "no-records.bff").write_bytes(page(16, 5, 2))


if __name__ == "__main__":
    main()
