#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files into src/ui/view/res/.

The build uses the committed .ico files; run this only after changing a
drawing:  python3 tools/make_icons.py
Pure standard library; the output is the same byte for byte on every run.

- tray.ico: one 32 x 32 image in 16 colours, 766 bytes: a stack of cyan
  spiral-bound notepads.  The tray code keeps these exact bytes.
- app.ico: the same drawing at 16, 32 and 48 pixels (16 colours) for the
  title bar and the task bar; its 32-pixel image equals tray.ico's.
- arrow_up.ico, arrow_down.ico: a grey arrow at 128, 64, 48, 32 and 16
  pixels, 32-bit colour with alpha.  The window draws the 16-pixel image
  unscaled and clips the up arrow to 14 columns, so the arrow keeps to
  columns 1..13.
"""

import os
import struct

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "ui", "view", "res")

# ---------------------------------------------------------------- ICO writer

# The standard 16-colour palette, as (R, G, B).
PALETTE16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, TEAL, SILVER, GREY, CYAN, WHITE = 0, 6, 7, 8, 14, 15
CLEAR = None  # transparent pixel in a 16-colour drawing


def _and_mask(size, is_clear):
    """AND mask rows, bottom-up, each padded to 4 bytes; 1 = transparent."""
    stride = (size + 31) // 32 * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if is_clear(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def _bitmap_header(size, bits, image_bytes):
    # The height counts the XOR bitmap and the AND mask together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0, 0, 0)


def dib16(pixels):
    """A 4-bit icon image from rows of palette indexes (or CLEAR)."""
    size = len(pixels)
    xor = bytearray()
    for y in reversed(range(size)):
        row = bytearray((size * 4 + 31) // 32 * 4)
        for x in range(size):
            p = pixels[y][x]
            index = 0 if p is CLEAR else p  # clear pixels are black under the mask
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += row
    mask = _and_mask(size, lambda x, y: pixels[y][x] is CLEAR)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE16)
    body = _bitmap_header(size, 4, len(xor) + len(mask)) + palette + bytes(xor) + mask
    return size, 16, 4, body


def dib32(pixels):
    """A 32-bit icon image from rows of (R, G, B, A), straight alpha."""
    size = len(pixels)
    xor = bytearray()
    for y in reversed(range(size)):
        for r, g, b, a in pixels[y]:
            xor += struct.pack("<BBBB", b, g, r, a)
    mask = _and_mask(size, lambda x, y: pixels[y][x][3] == 0)
    body = _bitmap_header(size, 32, len(xor) + len(mask)) + bytes(xor) + mask
    return size, 0, 32, body


def ico(images):
    """An icon file from (size, colour count, bits, image bytes) tuples."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, colours, bits, body in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits,
                               len(body), offset)
        offset += len(body)
    return head + entries + b"".join(body for _, _, _, body in images)


# ------------------------------------------------------- the notepad stack

# Per size: notepad width and height, top-left corners from back to front,
# spacing of the spiral rings, spacing of the ruled lines.
NOTEPADS = {
    16: dict(w=10, h=11, at=[(1, 2), (5, 5)], ring_step=2, rule_step=2),
    32: dict(w=19, h=21, at=[(1, 2), (6, 6), (11, 10)], ring_step=3, rule_step=3),
    48: dict(w=28, h=31, at=[(2, 3), (9, 9), (16, 15)], ring_step=4, rule_step=4),
}


def notepads(size):
    p = NOTEPADS[size]
    w, h = p["w"], p["h"]
    img = [[CLEAR] * size for _ in range(size)]

    def put(x, y, c):
        if 0 <= x < size and 0 <= y < size:
            img[y][x] = c

    for x0, y0 in p["at"]:
        x1, y1 = x0 + w - 1, y0 + h - 1
        # Cyan cover with a black edge and a teal shade along its right and bottom.
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                put(x, y, BLACK if edge else CYAN)
        for x in range(x0 + 1, x1):
            put(x, y1 - 1, TEAL)
        for y in range(y0 + 1, y1):
            put(x1 - 1, y, TEAL)
        # Ruled lines on the sheet below the spiral.
        for y in range(y0 + 2 + p["rule_step"], y1 - 1, p["rule_step"]):
            for x in range(x0 + 2, x1 - 2):
                put(x, y, TEAL)
        # Spiral rings: loops of wire through the top edge, each with a white glint.
        for x in range(x0 + 2, x1 - 1, p["ring_step"]):
            put(x, y0 - 1, GREY)
            put(x, y0, WHITE)
            put(x, y0 + 1, GREY)
            if size >= 32:
                put(x + 1, y0 + 1, BLACK)  # the punched hole beside the wire
            if size >= 48:
                put(x, y0 + 2, GREY)
                put(x + 1, y0 + 2, BLACK)
    return img


# ---------------------------------------------------------------- the arrow

# The up arrow in a 16-unit square: a 45-degree head from x = 1 to 14 and a
# shaft 5 units wide, both centred on x = 7.5.
ARROW_UP = [(7.5, 1.5), (14.0, 8.0), (10.0, 8.0), (10.0, 15.0),
            (5.0, 15.0), (5.0, 8.0), (1.0, 8.0)]

EDGE = (0x5A, 0x5A, 0x5A)
FILL_TOP = (0xB4, 0xB4, 0xB4)
FILL_BOTTOM = (0x84, 0x84, 0x84)


def _inside(poly, x, y):
    inside = False
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def _edge_distance(poly, x, y):
    best = float("inf")
    n = len(poly)
    for i in range(n):
        ax, ay = poly[i]
        bx, by = poly[(i + 1) % n]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        ex, ey = ax + t * dx - x, ay + t * dy - y
        best = min(best, (ex * ex + ey * ey) ** 0.5)
    return best


def arrow(size, down):
    scale = size / 16.0
    poly = [(x * scale, ((16.0 - y) if down else y) * scale) for x, y in ARROW_UP]
    border = max(1.0, size / 16.0)
    ss = 8 if size <= 48 else 4  # samples per pixel along each axis
    img = []
    for py in range(size):
        row = []
        for px in range(size):
            covered, r, g, b = 0, 0, 0, 0
            for sy in range(ss):
                for sx in range(ss):
                    x = px + (sx + 0.5) / ss
                    y = py + (sy + 0.5) / ss
                    if not _inside(poly, x, y):
                        continue
                    covered += 1
                    if _edge_distance(poly, x, y) < border:
                        c = EDGE
                    else:
                        t = y / size  # lighter at the top of the picture
                        c = tuple(round(a + (b_ - a) * t) for a, b_ in zip(FILL_TOP, FILL_BOTTOM))
                    r, g, b = r + c[0], g + c[1], b + c[2]
            if covered:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / (ss * ss))))
            else:
                row.append((0, 0, 0, 0))
        img.append(row)
    return img


# ---------------------------------------------------------------- main

def main():
    files = {
        "tray.ico": ico([dib16(notepads(32))]),
        "app.ico": ico([dib16(notepads(s)) for s in (16, 32, 48)]),
        "arrow_up.ico": ico([dib32(arrow(s, False)) for s in (128, 64, 48, 32, 16)]),
        "arrow_down.ico": ico([dib32(arrow(s, True)) for s in (128, 64, 48, 32, 16)]),
    }
    assert len(files["tray.ico"]) == 766, len(files["tray.ico"])
    for name, data in files.items():
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
