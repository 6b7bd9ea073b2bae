#!/usr/bin/env python3
"""Pixel comparison of two PNG files of one size (8-bit RGB or RGBA, as cairo
writes them): the count of pixels that differ, the largest difference of a
channel, and with OUT.png an image of the differences (black where equal,
brighter where more).

Usage: png_diff.py A.png B.png [OUT.png]
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    at, idat = 8, b""
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            w, h, depth, color = struct.unpack(">IIBB", body[:10])
            if depth != 8 or color not in (2, 6) or body[12] != 0:
                raise SystemExit(f"{path}: only 8-bit RGB or RGBA without interlace")
            channels = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = w * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, channels, rows


def write_png(path, w, h, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    wa, ha, ca, ra = read_png(sys.argv[1])
    wb, hb, cb, rb = read_png(sys.argv[2])
    if (wa, ha) != (wb, hb):
        raise SystemExit(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
    differing, largest, total, out = 0, 0, 0, []
    for y in range(ha):
        line = bytearray(wa)
        for x in range(wa):
            pa = ra[y][x * ca : x * ca + 3]
            pb = rb[y][x * cb : x * cb + 3]
            d = max(abs(pa[k] - pb[k]) for k in range(3))
            if d:
                differing += 1
                total += d
                largest = max(largest, d)
                line[x] = min(255, 32 + d * 4)
        out.append(bytes(line))
    print(f"{wa}x{ha}: {differing} pixels differ ({100.0 * differing / (wa * ha):.3f}%), "
          f"largest channel difference {largest}, mean over those {total / max(differing, 1):.1f}")
    if len(sys.argv) > 3:
        write_png(sys.argv[3], wa, ha, out)


if __name__ == "__main__":
    main()
