#!/usr/bin/env python3
"""Seeds of CatalogFuzz from the repository's catalog sources: the first
lines of each of the seven blocks, in the resource's block layout (a 32-bit
little-endian count of UTF-16 units, then the units, lines ending in CR LF).
The fuzz target compresses what follows a first byte with bit 0 set.

    fuzz/corpus/make_catalog_seeds.py   (from the repository root)
"""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parents[2]
CATALOG = ROOT / "src/messages/catalog"
BLOCKS = ["msg.txt", "dlgMsg.txt", None, "pk7Msg.txt", "vxbMsg.txt", "ocspMsg.txt", "tspMsg.txt"]
OUT = ROOT / "fuzz/corpus/CatalogFuzz"


def block(path, lines):
    text = "\r\n".join(path.read_text(encoding="utf-8").splitlines()[:lines]) + "\r\n"
    units = text.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def seed(language, lines):
    parts = []
    for name in BLOCKS:
        path = CATALOG / "oid.txt" if name is None else CATALOG / language / name
        parts.append(block(path, lines))
    return b"\x01" + b"".join(parts)


OUT.mkdir(parents=True, exist_ok=True)
(OUT / "en_head.bin").write_bytes(seed("en", 6))
(OUT / "de_head.bin").write_bytes(seed("de", 3))
# The same catalog uncompressed: the loader must refuse it cleanly.
(OUT / "en_raw.bin").write_bytes(b"\x00" + seed("en", 2)[1:])
