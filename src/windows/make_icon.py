#!/usr/bin/env python3
"""Writes program.ico, the icon of both Windows programs: a sheet with a
tool path on it, a blue profile with rounded corners and a red rapid move
across, at 16, 24, 32, 48, 64, 128 and 256 pixels (the largest as PNG, as
Windows keeps its large icons). Run it again only to change the icon; the
icon is kept in the repository as this script writes it."""
import struct
import sys
import zlib

SHEET = (250, 250, 245, 255)
EDGE = (70, 70, 80, 255)
PROFILE = (30, 90, 200, 255)
RAPID = (210, 40, 40, 255)
CLEAR = (0, 0, 0, 0)


def picture(size):
    """The icon's pixels, top row first, as (r, g, b, a)."""
    px = [[CLEAR] * size for _ in range(size)]
    m = max(1, size // 16)  # margin of the sheet
    for y in range(m, size - m):
        for x in range(m, size - m):
            edge = x in (m, size - m - 1) or y in (m, size - m - 1)
            px[y][x] = EDGE if edge else SHEET
    # The profile: a rectangle with cut corners, two pixels thick from 32 up, thicker from 128.
    lo, hi = size * 5 // 16, size * 11 // 16
    thick = 1 if size < 32 else max(2, size // 32)
    cut = max(1, size // 16)
    for t in range(thick):
        for k in range(lo + cut, hi - cut + 1):
            for x, y in ((k, lo + t), (k, hi - t), (lo + t, k), (hi - t, k)):
                px[y][x] = PROFILE
        for d in range(cut + 1):
            for x, y in ((lo + t + d, lo + cut - d), (hi - t - d, lo + cut - d),
                         (lo + t + d, hi - cut + d), (hi - t - d, hi - cut + d)):
                px[y][x] = PROFILE
    # The rapid move: from the lower left corner of the sheet to the profile.
    start, end = m + 2, lo + cut
    for k in range(start, end + 1):
        for t in range(thick):
            px[size - 1 - k][k + t] = RAPID
    return px


def bitmap(size):
    """One icon image: a BITMAPINFOHEADER, the BGRA rows bottom up, the mask."""
    px = picture(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(b for r, g, b_, a in row for b in (b_, g, r, a)) for row in reversed(px))
    mask_row = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(px):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + rows + mask


def png(size):
    """One icon image as PNG: 8-bit RGBA rows, each after filter byte 0."""
    px = picture(size)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icon(sizes):
    images = [png(s) if s >= 256 else bitmap(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "program.ico"
    with open(target, "wb") as f:
        f.write(icon([16, 24, 32, 48, 64, 128, 256]))
