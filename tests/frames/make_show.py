#!/usr/bin/env python3
"""Writes the small show the reference frames are drawn from: every one of the
nine effects for a little under a second, over pictures, models and a video
clip made here.

make_show.py DIR
writes DIR/show.zub (through tests/shell/make_pack.py) and DIR/video.avi (by
the ffmpeg tool). Pictures are PNG files written with zlib and BMP files; the
models are surfaces of revolution in the model file layout.
"""
import math
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_PACK = os.path.join(HERE, "..", "shell", "make_pack.py")

# Effect k is on from just after 1000k - 100 to 1000k + 900 ms, so frames at
# a third of a second fall inside exactly one, none at its very start. The
# sparks and the picture are drawn over a warp grid.
SCRIPT = """# the reference show
effect gridfill -100 900 warp.bmp 3.0 0 (0,0) w=640,h=480
effect sphharm 900 1900 tile.png 2.5 0 (0,0) w=640,h=480
effect render3d 1900 2900 env.png 0.6 0 (0,0) w=640,h=480
effect squiddly 2900 3900 env.png 2.0 0 (0,0) w=640,h=480
effect metaballz 3900 4900 env.png 1.5 0 (0,0) w=640,h=480
effect video 4900 5900 warp.bmp 2.0 0 (0,0) w=640,h=480
effect duckfield 5900 6900 env.png 2.5 0 (0,0) w=640,h=480
effect gridfill 6900 8900 tile.png 4.0 3 (0,0) w=640,h=480
effect particles 6900 7900 spark.png 2.0 0 (0,0) w=640,h=480
effect putpic 7900 8900 title.png 1.0 0 (64,112) w=512,h=256
"""
MUSIC_MS = 9500


def png(width, height, pixel):
    """An 8-bit RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp(width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b)."""
    pad = (4 - width * 3 % 4) % 4
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row.extend((b, g, r))
        rows.append(bytes(row) + b"\0" * pad)
    pixels = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def byte(value):
    return max(0, min(255, int(value)))


def env_texel(x, y):
    # Bands of colour with a bright spot: shows where reflections land.
    spot = math.exp(-((x - 20) ** 2 + (y - 16) ** 2) / 60.0)
    return (byte(128 + 100 * math.sin(x * 0.2) + 120 * spot), byte(4 * y),
            byte(255 - 3 * x + 120 * spot), 255)


def tile_texel(x, y):
    checker = ((x // 8) + (y // 8)) % 2
    return (byte(60 + 150 * checker), byte(90 + x * 2), byte(200 - y * 3), 255)


def spark_texel(x, y):
    d = math.hypot(x - 15.5, y - 15.5) / 16.0
    return (255, byte(220 - 80 * d), byte(120 + 100 * d), byte(255 * max(0.0, 1.0 - d) ** 2))


def title_texel(x, y):
    # Letters of a sort: stripes with soft edges and see-through gaps.
    inside = (x // 12) % 2 == 0 and 8 <= y < 56
    edge = min(y - 8, 55 - y) if inside else 0
    alpha = byte(255 if inside and edge > 3 else 64 * edge if inside else 40)
    return (byte(255 - x), byte(180 + y), 90, alpha)


def warp_texel(x, y):
    return (byte(128 + 127 * math.sin(x * 0.15) * math.cos(y * 0.11)), byte((x ^ y) * 2),
            byte(x * 3 + y))


def revolution(profile, segments, scale):
    """A closed surface of revolution about y; profile is [(radius, y)] from top
    to bottom. Returns the model file bytes."""
    points, normals, triangles = [], [], []
    rings = len(profile)
    for j, (radius, y) in enumerate(profile):
        # Normal of the profile curve, from its neighbours.
        r0, y0 = profile[max(j - 1, 0)]
        r1, y1 = profile[min(j + 1, rings - 1)]
        nr, ny = (y0 - y1), (r1 - r0)
        length = math.hypot(nr, ny) or 1.0
        nr, ny = nr / length, ny / length
        for i in range(segments + 1):
            a = 2 * math.pi * i / segments
            points.append((radius * math.cos(a) * scale, y * scale, radius * math.sin(a) * scale,
                           i / segments, j / (rings - 1)))
            normals.append((nr * math.cos(a), ny, nr * math.sin(a)))
    for j in range(rings - 1):
        for i in range(segments):
            a = j * (segments + 1) + i
            b, c = a + 1, a + segments + 1
            triangles += [(a, c, b), (b, c, c + 1)]
    out = struct.pack("<I", len(points))
    for p in points:
        out += struct.pack("<5f", *p)
    for n in normals:
        out += struct.pack("<3f", *n)
    out += struct.pack("<I", len(triangles))
    for t in triangles:
        out += struct.pack("<3I", *t)
    return out


def sphere_profile(rings, stretch=1.0):
    return [(math.sin(math.pi * j / (rings - 1)), stretch * math.cos(math.pi * j / (rings - 1)))
            for j in range(rings)]


def bell_profile():
    # A trumpet-like flare: wide mouth narrowing to a long thin pipe.
    return [(0.05 + 0.9 * math.exp(-3.0 * k / 10.0), 1.5 - 0.3 * k) for k in range(11)]


def clip(path):
    """A 32x24 clip of 25 frames at 25 per second, uncompressed."""
    frames = bytearray()
    for f in range(25):
        for y in range(24):
            for x in range(32):
                frames.extend((byte(x * 8), byte(y * 10), byte(f * 10)))  # b, g, r
    raw = path + ".raw"
    with open(raw, "wb") as out:
        out.write(frames)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                    "bgr24", "-s", "32x24", "-r", "25", "-i", raw, "-c:v", "rawvideo",
                    "-pix_fmt", "bgr24", path], check=True)
    os.remove(raw)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "env.png": png(64, 64, env_texel),
        "tile.png": png(48, 40, tile_texel),
        "spark.png": png(32, 32, spark_texel),
        "title.png": png(128, 64, title_texel),
        "warp.bmp": bmp(100, 75, warp_texel),
        # Sized for the effects' cameras: 10 to 110 units away for the
        # trumpet, 200 for the squid, 100 for the duck (scaled by 0.02).
        "trumpet.zub3d": revolution(bell_profile(), 16, 12.0),
        "squiddly.zub3d": revolution(sphere_profile(9, 2.5), 12, 20.0),
        "duck.zub3d": revolution(sphere_profile(7), 10, 1000.0),
    }
    raws = []
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(data)
        raws += ["--raw", "%s=%s" % (name, path)]
    subprocess.run([sys.executable, MAKE_PACK, os.path.join(folder, "show.zub"), "--script", SCRIPT,
                    "--music-ms", str(MUSIC_MS)] + raws, check=True)
    for name in files:
        os.remove(os.path.join(folder, name))
    clip(os.path.join(folder, "video.avi"))


if __name__ == "__main__":
    main()
