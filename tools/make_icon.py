#!/usr/bin/env python3
"""Draws icon 101 (res/icon101.ico): 32 x 32 pixels, 16 colours, with a mask.

A black circle outline crossed by short red and yellow strokes, the way the
viewer's frame vectors cross the sphere's outline; the rest is transparent.
Run it again after changing the picture: python3 tools/make_icon.py
"""
import math
import struct
import sys

SIZE = 32
# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, RED, YELLOW = 0, 9, 11
TRANSPARENT = None


def picture():
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    centre, radius = 15.5, 11.0
    for y in range(SIZE):
        for x in range(SIZE):
            if abs(math.hypot(x - centre, y - centre) - radius) < 1.0:
                pixels[y][x] = BLACK
    # Short strokes across the outline, alternating red and yellow.
    for k in range(8):
        angle = k * math.pi / 4 + math.pi / 8
        colour = RED if k % 2 == 0 else YELLOW
        for step in range(-8, 9):
            r = radius + step * 0.5
            x = round(centre + r * math.cos(angle))
            y = round(centre + r * math.sin(angle))
            if 0 <= x < SIZE and 0 <= y < SIZE:
                pixels[y][x] = colour
    return pixels


def encode(pixels):
    header = struct.pack("<HHH", 0, 1, 1)
    image_size = 40 + 16 * 4 + SIZE * SIZE // 2 + SIZE * SIZE // 8
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, image_size, 22)
    bitmap = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bottom row first
        row = pixels[y]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            image.append((hi << 4) | lo)
        for x in range(0, SIZE, 8):
            bits = 0
            for i in range(8):
                if row[x + i] is None:
                    bits |= 0x80 >> i
            mask.append(bits)
    data = header + entry + bitmap + palette + bytes(image) + bytes(mask)
    assert len(data) == 766, len(data)
    return data


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "res/icon101.ico"
    with open(out, "wb") as f:
        f.write(encode(picture()))
