#!/usr/bin/env python3
"""Draws the program's icon at every size from one drawing.

A black circle outline crossed by short red and yellow strokes, the way the
viewer's frame vectors cross the sphere's outline; the rest is transparent.
The drawing is given in a 32-unit square and rendered with 8 x 8 samples per
pixel at each size:

- res/icon101.ico, icon 101 of the program: 16, 32 and 48 pixels as
  16-colour images with a transparency mask (the 32-pixel one in the classic
  766-byte layout), and 256 pixels as a PNG image with an alpha channel;
- res/icons/<N>x<N>/tangent-frames.png for N = 16, 32, 48, 128, 256, the
  icons desktops on Linux read, with an alpha channel.

The 16-colour images take, per pixel, the colour that covers most of it when
the drawing covers at least half of it; the PNG images blend the coverage.
Run it again after changing the drawing: python3 tools/make_icon.py [ROOT]
(ROOT defaults to the current directory).
"""
import math
import os
import struct
import sys
import zlib

ICO_SIZES = (16, 32, 48, 256)
PNG_SIZES = (16, 32, 48, 128, 256)
SAMPLES = 8  # per pixel and axis
UNITS = 32.0  # the drawing's square

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, RED, YELLOW = 0, 9, 11

# The drawing, in units, painted in order (later shapes cover earlier ones):
# the outline, a ring of radius 11 and width 2 about the centre, then eight
# strokes 1.5 wide from radius 7 to 15, alternating red and yellow, the first
# at 22.5 degrees below the right-hand side.
CENTRE = 16.0
RADIUS = 11.0
RING_WIDTH = 2.0
STROKE_WIDTH = 1.5
STROKE_FROM, STROKE_TO = 7.0, 15.0


def shapes(size):
    """The drawing's shapes at `size` pixels: (colour, distance function,
    half width, bounding box), in units. No line is thinner than a pixel."""
    pixel = UNITS / size
    ring = max(RING_WIDTH, pixel) / 2
    stroke = max(STROKE_WIDTH, pixel) / 2
    result = [(BLACK, lambda x, y: abs(math.hypot(x - CENTRE, y - CENTRE) - RADIUS), ring,
               (CENTRE - RADIUS - ring, CENTRE + RADIUS + ring))]
    for k in range(8):
        angle = k * math.pi / 4 + math.pi / 8
        c, s = math.cos(angle), math.sin(angle)
        x0, y0 = CENTRE + STROKE_FROM * c, CENTRE + STROKE_FROM * s
        x1, y1 = CENTRE + STROKE_TO * c, CENTRE + STROKE_TO * s

        def distance(x, y, x0=x0, y0=y0, c=c, s=s):
            # to the segment from (x0, y0) along (c, s)
            t = min(max((x - x0) * c + (y - y0) * s, 0.0), STROKE_TO - STROKE_FROM)
            return math.hypot(x - (x0 + t * c), y - (y0 + t * s))

        box = (min(x0, x1) - stroke, max(x0, x1) + stroke, min(y0, y1) - stroke, max(y0, y1) + stroke)
        result.append((RED if k % 2 == 0 else YELLOW, distance, stroke, box))
    return result


def coverage(size):
    """Per pixel, top row first: a dict colour -> covered fraction (0..1)."""
    pixel = UNITS / size
    drawn = shapes(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cx, cy = (px + 0.5) * pixel, (py + 0.5) * pixel
            # only the shapes that may reach this pixel
            near = [(colour, distance, half) for colour, distance, half, _ in drawn
                    if distance(cx, cy) <= half + pixel * 0.75]
            cover = {}
            if near:
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) * pixel
                        y = (py + (sy + 0.5) / SAMPLES) * pixel
                        top = None
                        for colour, distance, half in near:
                            if distance(x, y) < half:
                                top = colour
                        if top is not None:
                            cover[top] = cover.get(top, 0) + 1
            row.append({colour: count / SAMPLES ** 2 for colour, count in cover.items()})
        rows.append(row)
    return rows


def palette_picture(size):
    """Palette indices, None for transparent, top row first."""
    picture = []
    for row in coverage(size):
        out = []
        for cover in row:
            if sum(cover.values()) < 0.5:
                out.append(None)
            else:
                out.append(max(sorted(cover), key=lambda colour: cover[colour]))
        picture.append(out)
    return picture


def rgba_picture(size):
    """Rows of (red, green, blue, alpha), top row first; colours blended by coverage."""
    picture = []
    for row in coverage(size):
        out = []
        for cover in row:
            alpha = sum(cover.values())
            if alpha == 0:
                out.append((0, 0, 0, 0))
                continue
            rgb = [round(sum(PALETTE[colour][i] * part for colour, part in cover.items()) / alpha)
                   for i in range(3)]
            out.append((*rgb, round(alpha * 255)))
        picture.append(out)
    return picture


def encode_bitmap(pixels):
    """A 16-colour icon image: header, palette, 4-bit rows, 1-bit mask rows,
    each bottom row first and padded to 4 bytes."""
    size = len(pixels)
    image_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        row = pixels[y]
        line = bytearray(image_row)
        bits = bytearray(mask_row)
        for x, index in enumerate(row):
            if index is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        image += line
        mask += bits
    return header + palette + bytes(image) + bytes(mask)


def encode_png(pixels):
    """8-bit RGBA, no filtering."""
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(channel for pixel in row for channel in pixel) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def encode_ico(images):
    """images: (size, bytes, colours, bits) in directory order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, image, colours, bits in images:
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    rgba = {size: rgba_picture(size) for size in sorted(set(PNG_SIZES) | {256})}
    images = []
    for size in ICO_SIZES:
        if size == 256:
            images.append((size, encode_png(rgba[size]), 0, 32))
        else:
            bitmap = encode_bitmap(palette_picture(size))
            if size == 32:
                assert len(bitmap) == 744, len(bitmap)
            images.append((size, bitmap, 16, 4))
    with open(os.path.join(root, "res", "icon101.ico"), "wb") as f:
        f.write(encode_ico(images))
    for size in PNG_SIZES:
        folder = os.path.join(root, "res", "icons", f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "tangent-frames.png"), "wb") as f:
            f.write(encode_png(rgba[size]))


if __name__ == "__main__":
    main()
