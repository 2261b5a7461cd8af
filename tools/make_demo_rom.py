#!/usr/bin/env python3
"""Writes a synthetic cartridge image in big-endian (.z64) order: a valid
header with the given game code and image name, and a pseudo-random body.
No byte of it comes from a commercial ROM.

usage: make_demo_rom.py OUT SIZE_MIB CODE [NAME]"""
import random
import sys


def main():
    out, mib, code = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode("ascii")
    name = (sys.argv[4] if len(sys.argv) > 4 else "MOLVANE DEMO").encode("ascii")[:20].ljust(20)
    if len(code) != 4:
        sys.exit("CODE must have four characters")
    size = mib * 1024 * 1024
    rng = random.Random(64)
    body = bytearray(rng.getrandbits(8 * size).to_bytes(size, "little"))
    body[0:4] = b"\x80\x37\x12\x40"
    body[4:0x20] = bytes(0x1C)
    body[0x20:0x34] = name
    body[0x34:0x3B] = bytes(7)
    body[0x3B:0x3F] = code
    body[0x3F] = 0
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
