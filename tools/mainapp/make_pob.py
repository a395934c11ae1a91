#!/usr/bin/env python3
"""Writes a settings object (.pob): a DER SET of {name, type code, value}.

    make_pob.py OUT KEY=TYPE:VALUE ...
    make_pob.py --help

KEY is a name or Section.Name (Section.Sub.Name nests further); TYPE is str,
int, bool, hex (an OCTET STRING) or raw (the value bytes as given). Example:

    make_pob.py Quorvant.pob Signing.SignFormat=int:1 Language=str:EN
"""
import sys


def der(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def integer(value):
    raw = value.to_bytes(max(1, (value.bit_length() + 8) // 8), "big", signed=True)
    return der(0x02, raw)


def value_der(kind, text):
    if kind == "str":
        return der(0x13, text.encode("latin-1"))
    if kind == "int":
        return integer(int(text))
    if kind == "bool":
        return der(0x01, b"\xff" if text.lower() in ("1", "true", "yes") else b"\x00")
    if kind == "hex":
        return der(0x04, bytes.fromhex(text))
    if kind == "raw":  # bytes as they stand, DER or not
        return bytes.fromhex(text)
    raise SystemExit("make_pob.py: unknown type " + kind + " (str, int, bool, hex or raw)")


def encode(tree):
    pairs = []
    for name, value in tree:
        inner = der(0x31, encode(value)) if isinstance(value, list) else value
        pairs.append(der(0x30, der(0x13, name.encode()) + integer(0) + der(0x04, inner)))
    return b"".join(pairs)


def insert(tree, path, value):
    for i, (name, sub) in enumerate(tree):
        if name == path[0] and isinstance(sub, list) and len(path) > 1:
            insert(sub, path[1:], value)
            return
    if len(path) == 1:
        tree.append((path[0], value))
    else:
        sub = []
        tree.append((path[0], sub))
        insert(sub, path[1:], value)


def main():
    args = sys.argv[1:]
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if not args:
        raise SystemExit(__doc__.strip())
    if args[0].startswith("-"):
        raise SystemExit("make_pob.py: unknown option %s (the first argument is the output file)" % args[0])
    tree = []
    for arg in args[1:]:
        key, eq, typed = arg.partition("=")
        kind, colon, text = typed.partition(":")
        if not key or not eq or not colon:
            raise SystemExit("make_pob.py: %s is not KEY=TYPE:VALUE" % arg)
        insert(tree, key.split("."), value_der(kind, text))
    with open(args[0], "wb") as out:
        out.write(der(0x31, encode(tree)))


main()
