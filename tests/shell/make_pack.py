#!/usr/bin/env python3
"""Writes a small data file for the shell's tests: a zip archive written by
Python's zipfile, scrambled with the data file's offset-keyed XOR.

make_pack.py OUT.zub --script TEXT --music-ms N [--skip ENTRY]... [--raw NAME=PATH]...
The music is a sine tone made by the ffmpeg tool; the picture "pic.bmp" is a
solid 64x64 colour; the three models are one small tetrahedron each.
"""
import argparse
import io
import os
import struct
import subprocess
import tempfile
import zipfile

# Key of the byte at offset i: (i * multiplier + addend) mod 256.
MULTIPLIER = 0x9D
ADDEND = 0x3B


def scramble(data):
    return bytes(b ^ ((i * MULTIPLIER + ADDEND) & 0xFF) for i, b in enumerate(data))


def bmp(width, height, rgb):
    row = bytes([rgb[2], rgb[1], rgb[0]]) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def tetrahedron():
    points = [(0, 1, 0), (-1, -1, 1), (1, -1, 1), (0, -1, -1)]
    out = struct.pack("<I", len(points))
    for x, y, z in points:
        out += struct.pack("<5f", x, y, z, (x + 1) / 2, (y + 1) / 2)
    for x, y, z in points:
        length = (x * x + y * y + z * z) ** 0.5
        out += struct.pack("<3f", x / length, y / length, z / length)
    triangles = [(0, 1, 2), (0, 2, 3), (0, 3, 1), (1, 3, 2)]
    out += struct.pack("<I", len(triangles))
    for t in triangles:
        out += struct.pack("<3I", *t)
    return out


def mp3(milliseconds):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "m.mp3")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=%f" % (milliseconds / 1000),
                        "-c:a", "libmp3lame", "-b:a", "96k", path], check=True)
        with open(path, "rb") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--script", required=True)
    parser.add_argument("--music-ms", type=int, default=2000)
    parser.add_argument("--skip", action="append", default=[])
    parser.add_argument("--raw", action="append", default=[])
    args = parser.parse_args()

    entries = {
        "musikk.mp3": mp3(args.music_ms),
        "script.zub": args.script.encode(),
        "pic.bmp": bmp(64, 64, (255, 0, 0)),
        "trumpet.zub3d": tetrahedron(),
        "squiddly.zub3d": tetrahedron(),
        "duck.zub3d": tetrahedron(),
    }
    for item in args.raw:
        name, path = item.split("=", 1)
        with open(path, "rb") as f:
            entries[name] = f.read()
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            if name not in args.skip:
                z.writestr(name, data)
    with open(args.out, "wb") as f:
        f.write(scramble(archive.getvalue()))


if __name__ == "__main__":
    main()
