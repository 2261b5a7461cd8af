#!/usr/bin/env python3
"""Writes one sealed command sector (for the raw-transport baselines).
usage: make_sector.py OUT COMMAND ADDRESS"""
import sys


def crc16_xmodem(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


out, command, address = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
s = bytearray(512)
s[0] = 0x5A
s[1:3] = command.to_bytes(2, "little")
s[3:7] = address.to_bytes(4, "little")
crc = crc16_xmodem(s[:510])
s[510], s[511] = crc >> 8, crc & 0xFF
open(out, "wb").write(s)
