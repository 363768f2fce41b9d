#!/usr/bin/env python3
"""Writes raw 8-bit pixels as a PNG, BMP or TGA file, with nothing but the
standard library, so the tests read pictures made by an encoder of their own.

usage: encode_picture.py KIND WIDTH HEIGHT CHANNELS RAW_IN OUT
KIND: png | png-key | png-palette | bmp | bmp-topdown | tga | tga-topdown
CHANNELS: bytes per pixel in RAW_IN (rows top to bottom; 1 grey, 2 grey+alpha,
3 RGB, 4 RGBA). png-palette takes RGBA and writes a palette with transparency;
png-key takes RGB and makes the first pixel's colour transparent.
"""
import struct
import sys
import zlib


def chunk(kind, body):
    data = kind + body
    return struct.pack(">I", len(body)) + data + struct.pack(">I", zlib.crc32(data))


def png(w, h, n, raw):
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[n]
    rows = b"".join(b"\x00" + raw[y * w * n:(y + 1) * w * n] for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_colour_key(w, h, raw):
    """RGB with a tRNS colour key: pixels of the first pixel's colour are see-through."""
    key = struct.pack(">HHH", raw[0], raw[1], raw[2])
    rows = b"".join(b"\x00" + raw[y * w * 3:(y + 1) * w * 3] for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"tRNS", key) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_palette(w, h, raw):
    colours, indices = [], bytearray()
    for i in range(w * h):
        c = raw[i * 4:i * 4 + 4]
        if c not in colours:
            colours.append(c)
        indices.append(colours.index(c))
    plte = b"".join(c[:3] for c in colours)
    trns = bytes(c[3] for c in colours)
    rows = b"".join(b"\x00" + bytes(indices[y * w:(y + 1) * w]) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", plte) + chunk(b"tRNS", trns) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def bgr_rows(w, h, n, raw, bottom_up):
    order = range(h - 1, -1, -1) if bottom_up else range(h)
    out = []
    for y in order:
        row = bytearray()
        for x in range(w):
            p = raw[(y * w + x) * n:(y * w + x + 1) * n]
            row += bytes((p[2], p[1], p[0])) + (p[3:4] if n == 4 else b"")
        out.append(bytes(row))
    return out


def bmp(w, h, n, raw, top_down):
    """24-bit rows bottom-up, or top-down with the height stored negative."""
    rows = [r + b"\x00" * (-len(r) % 4) for r in bgr_rows(w, h, n, raw, not top_down)]
    pixels = b"".join(rows)
    stored_h = -h if top_down else h
    header = struct.pack("<IiiHHIIiiII", 40, w, stored_h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels


def tga(w, h, n, raw, top_down):
    descriptor = (8 if n == 4 else 0) | (0x20 if top_down else 0)
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 8 * n, descriptor)
    return header + b"".join(bgr_rows(w, h, n, raw, not top_down))


def main():
    kind, w, h, n, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]
    raw = open(src, "rb").read()
    if kind == "png":
        out = png(w, h, n, raw)
    elif kind == "png-key":
        out = png_colour_key(w, h, raw)
    elif kind == "png-palette":
        out = png_palette(w, h, raw)
    elif kind in ("bmp", "bmp-topdown"):
        out = bmp(w, h, n, raw, kind == "bmp-topdown")
    else:
        out = tga(w, h, n, raw, kind == "tga-topdown")
    open(dst, "wb").write(out)


main()
