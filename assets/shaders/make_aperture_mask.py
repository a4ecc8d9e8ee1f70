#!/usr/bin/env python3
"""Writes aperture-mask.png, the 6 x 4 phosphor tile of aperture-mask.glslp:
red, green and blue columns, with a dark slot that is offset by half a tile
between the upper and the lower half. Run it from this folder."""
import struct
import zlib

HI, LO = 255, 40
TRIAD = [(HI, LO, LO), (LO, HI, LO), (LO, LO, HI)]
SLOT = (LO, LO, LO)


def pixel(x, y):
    # The slot row of the left triad is row 3, of the right triad row 1.
    if (x < 3 and y == 3) or (x >= 3 and y == 1):
        return SLOT
    return TRIAD[x % 3]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    w, h = 6, 4
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open("aperture-mask.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
