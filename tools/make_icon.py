#!/usr/bin/env python3
"""Draws the program icon (a cartridge with a blue label) and writes
app/molvane.ico (16x16 two-colour, 32x32 and 16x16 32-bit with alpha) and
app/molvane.png (48x48) for the Linux desktop. Pure Python, no image library."""
import struct
import sys
import zlib
from pathlib import Path


def pixel(x, y, s):
    """RGBA of the cartridge picture at (x, y) on an s x s grid (top-left origin)."""
    u, v = (x + 0.5) / s, (y + 0.5) / s
    inside = 0.12 < u < 0.88 and 0.10 < v < 0.92
    # cut the two top corners off, like a cartridge shell
    if inside and v < 0.22 and (u < 0.12 + (0.22 - v) or u > 0.88 - (0.22 - v)):
        inside = False
    if not inside:
        return (0, 0, 0, 0)
    if 0.22 < u < 0.78 and 0.30 < v < 0.70:
        return (70, 110, 190, 255)  # label
    if v > 0.80 and int(u * s) % 2 == 0:
        return (200, 170, 60, 255)  # edge contacts
    return (90, 90, 96, 255)  # shell


def png(s):
    raw = b"".join(b"\x00" + bytes(c for x in range(s) for c in pixel(x, y, s)) for y in range(s))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", s, s, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def and_mask(s):
    rows = []
    for y in reversed(range(s)):
        bits = 0
        for x in range(s):
            if pixel(x, y, s)[3] == 0:
                bits |= 1 << (31 - x)
        rows.append(struct.pack(">I", bits))
    return b"".join(rows)


def dib_32(s):
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for y in reversed(range(s)) for (r, g, b, a) in
                   (pixel(x, y, s) for x in range(s)))
    return header + xor + and_mask(s)


def dib_1(s):
    header = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    rows = []
    for y in reversed(range(s)):
        bits = 0
        for x in range(s):
            r, g, b, a = pixel(x, y, s)
            if a and (r + g + b) > 300:
                bits |= 1 << (31 - x)  # light parts white, the rest black
        rows.append(struct.pack(">I", bits))
    return header + palette + b"".join(rows) + and_mask(s)


def ico():
    images = [(16, 2, 1, dib_1(16)), (32, 0, 32, dib_32(32)), (16, 0, 32, dib_32(16))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, colours, bpp, data in images:
        out += struct.pack("<BBBBHHII", s, s, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, _, _, d in images)


if __name__ == "__main__":
    app = Path(sys.argv[1] if len(sys.argv) > 1 else "app")
    (app / "molvane.ico").write_bytes(ico())
    (app / "molvane.png").write_bytes(png(48))
