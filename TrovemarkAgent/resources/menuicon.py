#!/usr/bin/env python3
"""Draws the agent's status-bar picture, a Trash can, as a 32x32 PNG: dark on a light halo,
so that it reads on light and dark panels alike. Only the standard library is used."""
import struct
import sys
import zlib

SIZE = 32
SAMPLES = 4  # per axis, for smooth edges
INK = (0x37, 0x47, 0x4F)
HALO = (0xFF, 0xFF, 0xFF)
HALO_ALPHA = 0.85
HALO_WIDTH = 1.2


def in_rect(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def in_can(x, y):
    handle = in_rect(x, y, 12, 3, 20, 6) and not in_rect(x, y, 14, 4.6, 18, 6)
    lid = in_rect(x, y, 5, 6.5, 27, 9)
    body = False
    if 10.5 <= y <= 29:
        t = (y - 10.5) / 18.5
        left, right = 7 + 2 * t, 25 - 2 * t
        body = left <= x <= right
        if 13.5 <= y <= 26:
            for rib in (12, 16, 20):
                if abs(x - rib) <= 0.8:
                    body = False
    return handle or lid or body


def in_halo(x, y):
    steps = [(dx * HALO_WIDTH / 2, dy * HALO_WIDTH / 2) for dx in (-2, -1, 0, 1, 2) for dy in (-2, -1, 0, 1, 2)]
    return any(in_can(x + dx, y + dy) for dx, dy in steps)


def coverage(test, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if test(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def pixel(px, py):
    ink = coverage(in_can, px, py)
    halo = coverage(in_halo, px, py) * HALO_ALPHA
    alpha = ink + halo * (1 - ink)
    if alpha == 0:
        return (0, 0, 0, 0)
    color = [(i * ink + h * halo * (1 - ink)) / alpha for i, h in zip(INK, HALO)]
    return tuple(round(c) for c in color) + (round(alpha * 255),)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png():
    rows = b"".join(b"\0" + bytes(v for px in range(SIZE) for v in pixel(px, py)) for py in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png())
