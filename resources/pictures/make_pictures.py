#!/usr/bin/env python3
"""Draws the program's own pictures: the busy indicator "spinner.gif" (the
SPINNER resource, 200 x 200, animated) and the brand mark "logo.png" (LOGO).

Only the standard library is used, so anyone can regenerate the files:
    python3 resources/pictures/make_pictures.py
The output is deterministic; commit the regenerated files with the script.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

ACCENT = (0x51, 0xAA, 0xFF)       # the accent of the seek bar and highlights
ACCENT_DEEP = (0x6A, 0x4C, 0xFF)
TRACK = (0x2A, 0x31, 0x3D)
MATTE = (0x14, 0x16, 0x1B)        # dark surface the soft edges are blended against


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(fn, x, y, n=4):
    """Fraction of the pixel (x, y) inside the shape fn, by n x n samples."""
    hit = 0
    for sy in range(n):
        for sx in range(n):
            if fn(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                hit += 1
    return hit / (n * n)


# ------------------------------------------------------------------ spinner

SIZE = 200
FRAMES = 30
CENTER = SIZE / 2
RADIUS = 70.0
THICKNESS = 13.0
ARC = math.radians(280)            # length of the lit arc, tail to head


def spinner_pixel(x, y, rotation):
    """RGBA (0..1 alpha) of the point (x, y) for the head angle rotation."""
    dx, dy = x - CENTER, y - CENTER
    dist = math.hypot(dx, dy)
    half = THICKNESS / 2
    angle = math.atan2(dy, dx)
    # Distance behind the head along the ring, 0 at the head.
    behind = (rotation - angle) % (2 * math.pi)
    head = (CENTER + RADIUS * math.cos(rotation), CENTER + RADIUS * math.sin(rotation))
    in_ring = abs(dist - RADIUS) <= half
    in_cap = math.hypot(x - head[0], y - head[1]) <= half
    if in_cap:
        return ACCENT, 1.0
    if not in_ring:
        return None, 0.0
    if behind <= ARC:
        t = 1 - behind / ARC               # 1 at the head, 0 at the tail
        t = t ** 1.6
        return mix(TRACK, mix(ACCENT_DEEP, ACCENT, t), min(1.0, t * 1.4)), 1.0
    return TRACK, 1.0


def render_spinner_frame(index):
    rotation = 2 * math.pi * index / FRAMES - math.pi / 2
    pixels = []
    n = 3
    for y in range(SIZE):
        for x in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(n):
                for sx in range(n):
                    color, alpha = spinner_pixel(x + (sx + 0.5) / n, y + (sy + 0.5) / n, rotation)
                    if alpha:
                        r += color[0]
                        g += color[1]
                        b += color[2]
                        a += 1
            if a / (n * n) < 0.2:
                pixels.append(None)          # transparent
                continue
            cover = a / (n * n)
            color = (r / a, g / a, b / a)
            # GIF has no partial transparency: soft edges blend into the matte.
            pixels.append(tuple(int(round(c)) for c in mix(MATTE, color, cover)))
    return pixels


def median_cut(colors, count):
    """Up to count representative colours of the list colors."""
    boxes = [list(colors)]
    while len(boxes) < count:
        boxes.sort(key=lambda box: max(max(c[i] for c in box) - min(c[i] for c in box) for i in range(3))
                   if len(box) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        channel = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[channel])
        mid = len(box) // 2
        boxes += [box[:mid], box[mid:]]
    return [tuple(sum(c[i] for c in box) // len(box) for i in range(3)) for box in boxes if box]


def lzw_encode(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width, next_code = min_code_size + 1, end + 1
    table = {bytes([i]): i for i in range(clear)}
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = b""
    for value in indices:
        candidate = current + bytes([value])
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            width, next_code = min_code_size + 1, end + 1
        current = bytes([value])
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def write_spinner(path):
    frames = [render_spinner_frame(i) for i in range(FRAMES)]
    colors = sorted({p for frame in frames for p in frame if p is not None})
    palette = median_cut(colors, 255) if len(colors) > 255 else colors
    lookup = {}

    def index_of(color):
        if color not in lookup:
            lookup[color] = 1 + min(range(len(palette)), key=lambda i: sum(
                (palette[i][k] - color[k]) ** 2 for k in range(3)))
        return lookup[color]

    table = [MATTE] + palette + [(0, 0, 0)] * (255 - len(palette))
    gif = bytearray(b"GIF89a")
    # Global colour table of 256 entries; index 0 is transparent and background.
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0xF7, 0, 0)
    for color in table:
        gif += bytes(color)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"   # loop for ever
    for frame in frames:
        # Transparent, restore to background: each frame replaces the last.
        gif += b"\x21\xF9\x04" + struct.pack("<BHB", (2 << 2) | 1, 4, 0) + b"\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif += lzw_encode([0 if p is None else index_of(p) for p in frame], 8)
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


# --------------------------------------------------------------------- logo

LOGO = 256


def logo_pixel(x, y):
    """RGBA 0..255 of the logo: a gradient rounded square with a play mark."""
    def rounded_square(px, py):
        r, inset = 58.0, 8.0
        qx = max(abs(px - LOGO / 2) - (LOGO / 2 - inset - r), 0)
        qy = max(abs(py - LOGO / 2) - (LOGO / 2 - inset - r), 0)
        return math.hypot(qx, qy) <= r

    # The play triangle, slightly right of centre so that it looks centred.
    tri = [(100.0, 78.0), (100.0, 178.0), (184.0, 128.0)]

    def in_triangle(px, py):
        def side(a, b):
            return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])
        s1, s2, s3 = side(tri[0], tri[1]), side(tri[1], tri[2]), side(tri[2], tri[0])
        return (s1 <= 0 and s2 <= 0 and s3 <= 0) or (s1 >= 0 and s2 >= 0 and s3 >= 0)

    def ring(px, py):
        d = math.hypot(px - 128, py - 128)
        return 92 <= d <= 100 and not (px > 128 and py < 128 and px - 128 > 128 - py - 20)

    shape = coverage(rounded_square, x, y)
    if shape == 0:
        return (0, 0, 0, 0)
    t = (x + y) / (2 * LOGO)
    base = mix(ACCENT_DEEP, ACCENT, t)
    glow = max(0.0, 1 - math.hypot(x - 70, y - 60) / 160) * 0.25
    base = mix(base, (255, 255, 255), glow)
    white = max(coverage(in_triangle, x, y), coverage(ring, x, y) * 0.55)
    color = mix(base, (255, 255, 255), white)
    return tuple(int(round(c)) for c in color) + (int(round(shape * 255)),)


def write_png(path, width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_logo(path):
    rows = []
    for y in range(LOGO):
        row = []
        for x in range(LOGO):
            row.extend(logo_pixel(x, y))
        rows.append(row)
    write_png(path, LOGO, LOGO, rows)


if __name__ == "__main__":
    write_spinner(os.path.join(HERE, "spinner.gif"))
    write_logo(os.path.join(HERE, "logo.png"))
