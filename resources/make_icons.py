#!/usr/bin/env python3
"""Draws Tavrelo's icons: the two built-in ones as Windows .ico files, and the application icon
for the desktop's icon theme as PNG files.

placeholder.ico: 100 x 75, 4 bits per pixel with a 16-colour palette and an AND mask
(exactly 5226 bytes): a blank white sheet with a folded top-right corner, outlined in
black and grey, opaque only between x = 19 and x = 79.
tavrelo.ico: 32 x 32, 16 colours: six overlapping rectangles on black, a loose pile of
pictures.
hicolor/SIZExSIZE/apps/tavrelo.png for SIZE in 32, 48, 64, 128, 256: the same pile drawn
at that size on a transparent ground, every edge scaled with it.

The files are checked in (a test compares them with this script's output); run it only to
change them:
    python3 resources/make_icons.py resources/
"""

import struct
import sys
import zlib
from pathlib import Path

PALETTE = [
    (0, 0, 0),        # 0 black
    (128, 128, 128),  # 1 grey
    (192, 192, 192),  # 2 silver
    (255, 255, 255),  # 3 white
    (0, 128, 0),      # 4 green
    (255, 255, 192),  # 5 pale yellow
    (255, 192, 203),  # 6 pink
    (0, 255, 255),    # 7 cyan
    (255, 255, 0),    # 8 yellow
    (128, 0, 0),      # 9
    (0, 0, 128),      # 10
    (128, 0, 128),    # 11
    (0, 128, 128),    # 12
    (128, 128, 0),    # 13
    (255, 0, 0),      # 14
    (0, 0, 255),      # 15
]
BLACK, GREY, SILVER, WHITE, GREEN, PALE_YELLOW, PINK, CYAN, YELLOW = range(9)


PILE = [  # back to front, on a 32 x 32 grid, inclusive corners
    (1, 2, 14, 11, SILVER),
    (15, 1, 30, 12, GREEN),
    (8, 8, 23, 19, PALE_YELLOW),
    (2, 15, 15, 26, PINK),
    (17, 16, 30, 27, CYAN),
    (9, 21, 22, 30, YELLOW),
]
THEME_SIZES = (32, 48, 64, 128, 256)


def ico_4bpp(pixels, mask):
    """pixels[y][x]: palette index; mask[y][x]: True where transparent."""
    height = len(pixels)
    width = len(pixels[0])
    xor_stride = ((width * 4 + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    andm = bytearray()
    for y in reversed(range(height)):  # bottom-up rows
        row = bytearray(xor_stride)
        for x in range(width):
            value = 0 if mask[y][x] else pixels[y][x]
            row[x // 2] |= value << (4 if x % 2 == 0 else 0)
        xor += row
        row = bytearray(and_stride)
        for x in range(width):
            if mask[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        andm += row
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0,
                         len(xor) + len(andm), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(andm)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(image), 22)
    return directory + entry + image


def placeholder():
    width, height = 100, 75
    left, right, top, bottom = 19, 79, 3, 71
    fold = 16
    pixels = [[BLACK] * width for _ in range(height)]
    mask = [[True] * width for _ in range(height)]

    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        # The folded corner cuts the sheet along a 45 degree line.
        return (x - (right - fold)) + (top - y) <= 0

    for y in range(height):
        for x in range(width):
            if inside(x, y):
                mask[y][x] = False
                pixels[y][x] = WHITE
    for y in range(height):
        for x in range(width):
            if not inside(x, y):
                continue
            edge = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if edge:
                pixels[y][x] = BLACK
            elif x == right - 1 or y == bottom - 1:
                pixels[y][x] = GREY  # shadow inside the right and bottom edges
    # The fold itself: a grey triangle below the cut, outlined in black.
    for y in range(top, top + fold + 1):
        for x in range(right - fold, right + 1):
            dx, dy = x - (right - fold), y - top
            if dx <= dy and inside(x, y):
                on_edge = x == right - fold or y == top + fold or dx == dy
                pixels[y][x] = BLACK if on_edge else SILVER
    return ico_4bpp(pixels, mask)


def window_icon():
    size = 32
    pixels = [[BLACK] * size for _ in range(size)]
    mask = [[False] * size for _ in range(size)]
    # Back to front: each picture has a black outline, so the pile stays readable.
    for (x0, y0, x1, y1, colour) in PILE:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                border = x in (x0, x1) or y in (y0, y1)
                pixels[y][x] = BLACK if border else colour
    return ico_4bpp(pixels, mask)



def png_rgba(rows):
    """rows[y][x]: (r, g, b, a). An 8-bit RGBA PNG without ancillary chunks, so the bytes
    depend only on the pixels."""
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def theme_icon(size):
    scale = size / 32
    edge = max(1, round(scale))
    rows = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for (x0, y0, x1, y1, colour) in PILE:
        left, top = round(x0 * scale), round(y0 * scale)
        right, bottom = round((x1 + 1) * scale) - 1, round((y1 + 1) * scale) - 1
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                border = (x - left < edge or right - x < edge
                          or y - top < edge or bottom - y < edge)
                r, g, b = PALETTE[BLACK if border else colour]
                rows[y][x] = (r, g, b, 255)
    return png_rgba(rows)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    data = placeholder()
    assert len(data) == 5226, len(data)
    (out / "placeholder.ico").write_bytes(data)
    (out / "tavrelo.ico").write_bytes(window_icon())
    for size in THEME_SIZES:
        folder = out / "hicolor" / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "tavrelo.png").write_bytes(theme_icon(size))


if __name__ == "__main__":
    main()
