#!/usr/bin/python3
"""Draws the Monitor's three tray icons as 64x64 PNG files (standard library only).

A coloured disc with a white pen across it: blue while the Monitor starts (101),
green while the service runs (104), red while it is stopped (105). The PNG files
are committed; run this again only to change the pictures.
"""
import os
import struct
import zlib

SIZE = 64
SAMPLES = 4  # per axis, for smooth edges

ICONS = {
    "penwright-101.png": (0x2B, 0x6C, 0xB0),
    "penwright-104.png": (0x2F, 0x85, 0x5A),
    "penwright-105.png": (0xC5, 0x30, 0x30),
}

# The pen: a slanted body with a pointed nib, lower left to upper right.
PEN = [(17, 50), (19, 41), (42, 18), (49, 25), (26, 48)]
PEN_TIP = [(17, 50), (19, 41), (26, 48)]


def inside(polygon, x, y):
    hit = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def colour_at(x, y, disc):
    centre = SIZE / 2
    d2 = (x - centre) ** 2 + (y - centre) ** 2
    if d2 > (centre - 1) ** 2:
        return None
    if d2 > (centre - 4) ** 2:
        return (255, 255, 255)
    if inside(PEN_TIP, x, y):
        return (40, 40, 40)
    if inside(PEN, x, y):
        return (255, 255, 255)
    return disc


def draw(disc):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, disc)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes((r // a, g // a, b // a, 255 * a // n))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(pixels):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, disc in ICONS.items():
        with open(os.path.join(here, name), "wb") as out:
            out.write(png(draw(disc)))
