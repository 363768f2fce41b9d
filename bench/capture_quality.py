#!/usr/bin/env python3
"""Quality against size for the video encoder's settings, on the show itself.

capture_quality.py MASTER.mkv OUTDIR [SECONDS...]

MASTER.mkv is the show rendered exactly (`zub --lossless --render MASTER.mkv`).
Around each moment (default 72, 100 and 130 s) a 2 s piece is cut from it; each
setting encodes the pieces with the ffmpeg tool the way `zub --render` does
(BT.601 limited-range YUV, bicubic colour conversion, 2 encoder threads) and is
measured against the exact frames: PSNR over R, G, B of every frame and of the
frame at the moment itself, bytes per minute of video, and encoding speed in
frames per second of processor time.
"""
import os
import re
import resource
import subprocess
import sys

PIECE_S = 2.0
FPS = 60

SETTINGS = [
    ("crf 18 4:2:0 veryfast", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"]),
    ("crf 16 4:2:0 veryfast", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv420p"]),
    ("crf 14 4:2:0 veryfast", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "14", "-pix_fmt", "yuv420p"]),
    ("crf 16 4:2:0 superfast", ["-c:v", "libx264", "-preset", "superfast", "-crf", "16", "-pix_fmt", "yuv420p"]),
    ("crf 16 4:4:4 veryfast", ["-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-pix_fmt", "yuv444p"]),
    ("vp9 crf 24 cpu-used 5", ["-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "24", "-deadline", "good",
                              "-cpu-used", "5", "-row-mt", "1", "-pix_fmt", "yuv420p"]),
    ("lossless RGB H.264", ["-c:v", "libx264rgb", "-preset", "veryfast", "-qp", "0", "-pix_fmt", "bgr0"]),
]

FF = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]


def run_timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def psnr(encoded, exact, stats):
    """Average PSNR over R, G, B and the PSNR of the middle frame."""
    graph = "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr=stats_file=" + stats
    out = subprocess.run(["ffmpeg", "-nostdin", "-i", encoded, "-i", exact, "-lavfi", graph,
                          "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
    average = float(re.search(r"average:([0-9.]+|inf)", out).group(1))
    lines = open(stats).read().splitlines()
    middle = lines[int(PIECE_S * FPS / 2)]
    frame = float(re.search(r"psnr_avg:([0-9.]+|inf)", middle).group(1))
    return average, frame


def main():
    master, outdir = sys.argv[1], sys.argv[2]
    moments = [float(s) for s in sys.argv[3:]] or [72.0, 100.0, 130.0]
    os.makedirs(outdir, exist_ok=True)
    pieces = []
    for moment in moments:
        piece = os.path.join(outdir, "exact_%d.mkv" % moment)
        if not os.path.exists(piece):
            subprocess.run(FF + ["-ss", str(moment - PIECE_S / 2), "-i", master, "-t", str(PIECE_S),
                                 "-an", "-c:v", "ffv1", "-pix_fmt", "bgr0", piece], check=True)
        pieces.append((moment, piece))
    sys.stdout.reconfigure(line_buffering=True)
    print("%-24s %s  %9s %9s  %7s" % ("setting", "  ".join("%5.0f s" % m for m, _ in pieces),
                                        "mean dB", "MB/min", "fps cpu"))
    for name, args in SETTINGS:
        seconds = 0.0
        size = 0
        frames_psnr = []
        means = []
        for moment, piece in pieces:
            encoded = os.path.join(outdir, "%s_%d.%s" % (re.sub(r"\W+", "_", name), moment,
                                                         "webm" if "vp9" in name else "mkv"))
            seconds += run_timed(FF + ["-i", piece, "-threads", "2"] + args + [encoded])
            size += os.path.getsize(encoded)
            mean, frame = psnr(encoded, piece, encoded + ".psnr")
            means.append(mean)
            frames_psnr.append(frame)
        total_s = PIECE_S * len(pieces)
        sys.stdout.reconfigure(line_buffering=True)
    print("%-24s %s  %9.2f %9.1f  %7.0f" % (
            name, "  ".join("%7.2f" % p for p in frames_psnr), sum(means) / len(means),
            size / total_s * 60 / 1e6, total_s * FPS / seconds))


if __name__ == "__main__":
    main()
