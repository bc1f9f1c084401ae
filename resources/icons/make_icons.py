#!/usr/bin/env python3
"""Makes the desktop icons (hicolor theme sizes) from the brand mark
resources/pictures/logo.png by area averaging in premultiplied alpha, so the
small sizes keep clean edges.

Only the standard library is used:
    python3 resources/icons/make_icons.py
The output is deterministic; commit the regenerated files with the script.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = os.path.join(HERE, "..", "pictures")
SOURCE = os.path.join(PICTURES, "logo.png")

# The icons are written by the PNG writer of the script that draws the logo;
# importing it leaves no byte-code files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, PICTURES)
from make_pictures import write_png  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)


def read_png(path):
    """RGBA rows of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat = 8, b""
    width = height = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or color != 6 or interlace != 0:
                raise ValueError("only 8-bit RGBA without interlacing is read")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, rows


def downscale(width, height, rows, size):
    out = []
    for oy in range(size):
        y0, y1 = oy * height / size, (oy + 1) * height / size
        line = bytearray()
        for ox in range(size):
            x0, x1 = ox * width / size, (ox + 1) * width / size
            acc = [0.0, 0.0, 0.0, 0.0]
            area = 0.0
            for y in range(int(y0), min(height, int(-(-y1 // 1)))):
                wy = min(y + 1, y1) - max(y, y0)
                if wy <= 0:
                    continue
                row = rows[y]
                for x in range(int(x0), min(width, int(-(-x1 // 1)))):
                    wx = min(x + 1, x1) - max(x, x0)
                    if wx <= 0:
                        continue
                    w = wx * wy
                    r, g, b, a = row[x * 4:x * 4 + 4]
                    alpha = a / 255.0
                    acc[0] += r * alpha * w
                    acc[1] += g * alpha * w
                    acc[2] += b * alpha * w
                    acc[3] += alpha * w
                    area += w
            alpha = acc[3] / area
            if alpha > 0:
                line.extend(int(round(min(255, acc[i] / acc[3]))) for i in range(3))
            else:
                line.extend((0, 0, 0))
            line.append(int(round(alpha * 255)))
        out.append(line)
    return out


def main():
    width, height, rows = read_png(SOURCE)
    for size in SIZES:
        folder = os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        scaled = rows if size == width else downscale(width, height, rows, size)
        write_png(os.path.join(folder, "lumaromax.png"), size, size, scaled)


if __name__ == "__main__":
    main()
