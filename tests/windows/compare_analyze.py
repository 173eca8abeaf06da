#!/usr/bin/env python3
"""Compares the Windows build of merlox-analyze (under Wine) with the Linux build on generated
audio files: both read the same files, and every figure of their JSON readings must agree within
1e-6 (dB, LU or whatever unit the figure has); every other value must be equal.

usage: compare_analyze.py LINUX-ANALYZE WINDOWS-ANALYZE.exe WINE WORK-FOLDER
"""

import json
import math
import os
import struct
import subprocess
import sys
import wave

TOLERANCE = 1e-6
largest = [0.0]  # the largest difference of a figure seen


def pcm_file(path, rate, channels, width, frames):
    """frames: a list of per-frame tuples of floats in [-1, 1]."""
    full = (1 << (8 * width - 1)) - 1
    data = bytearray()
    for frame in frames:
        for x in frame:
            v = max(-full - 1, min(full, int(round(x * full))))
            data += v.to_bytes(width, "little", signed=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(data))


def float_file(path, rate, channels, frames):
    data = b"".join(struct.pack("<%df" % channels, *frame) for frame in frames)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def noise(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state / 0x3FFFFFFF - 1.0


def generate(folder):
    os.makedirs(folder, exist_ok=True)
    seconds = 6

    rate = 48000
    pcm_file(os.path.join(folder, "01-sine-48k-16bit.wav"), rate, 2, 2,
             [(0.1 * math.sin(2 * math.pi * 1000 * n / rate),) * 2 for n in range(seconds * rate)])

    rate = 44100
    left, right = noise(1), noise(2)
    frames, low = [], 0.0
    for n in range(seconds * rate):
        low += 0.05 * (next(left) - low)  # a darker noise on the left, white on the right
        frames.append((2.0 * low, 0.3 * next(right)))
    pcm_file(os.path.join(folder, "02-noise-44k1-24bit.wav"), rate, 2, 3, frames)

    rate = 96000
    frames = []
    for n in range(seconds * rate):
        t = n / rate
        x = 0.7 * math.sin(2 * math.pi * 60 * t) + 0.5 * math.sin(2 * math.pi * 7000 * t)
        frames.append((max(-0.9, min(0.9, x)), 0.8 * math.sin(2 * math.pi * 440 * t + 1.0)))
    float_file(os.path.join(folder, "03-clipped-96k-float.wav"), rate, 2, frames)

    rate = 32000
    burst = noise(3)
    frames = []
    for n in range(seconds * rate):
        on = (n // (rate // 2)) % 3 == 0  # half a second of sound, a second of near silence
        frames.append(((0.5 if on else 0.0005) * next(burst),))
    pcm_file(os.path.join(folder, "04-bursts-mono-32k-16bit.wav"), rate, 1, 2, frames)


def readings(command):
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, timeout=600).stdout.decode("utf-8")
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def compare(a, b, where, problems):
    if isinstance(a, bool) or isinstance(b, bool):
        if a != b:
            problems.append("%s: %r != %r" % (where, a, b))
    elif isinstance(a, (int, float)) and isinstance(b, (int, float)):
        largest[0] = max(largest[0], abs(a - b))
        if not (abs(a - b) <= TOLERANCE):
            problems.append("%s: %r vs %r (differ by %g)" % (where, a, b, abs(a - b)))
    elif isinstance(a, dict) and isinstance(b, dict):
        if sorted(a) != sorted(b):
            problems.append("%s: keys %s vs %s" % (where, sorted(a), sorted(b)))
        for key in a:
            # When the reading was taken: the clock's, not the audio's.
            if key.endswith("timestamp_ms"):
                continue
            if key in b:
                compare(a[key], b[key], where + "." + key, problems)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            problems.append("%s: %d vs %d items" % (where, len(a), len(b)))
        for k, (x, y) in enumerate(zip(a, b)):
            compare(x, y, "%s[%d]" % (where, k), problems)
    elif isinstance(a, str) and isinstance(b, str):
        # File names: the Windows program sees the same files through Wine's drive Z:.
        if a.replace("\\", "/").replace("Z:/", "/") != b.replace("\\", "/").replace("Z:/", "/"):
            problems.append("%s: %r != %r" % (where, a, b))
    elif a != b:
        problems.append("%s: %r != %r" % (where, a, b))


def main():
    linux, windows, wine, work = sys.argv[1:5]
    folder = os.path.join(os.path.abspath(work), "analyze-files")
    generate(folder)
    files = sorted(os.listdir(folder))
    problems, figures = [], 0

    for f in files:
        path = os.path.join(folder, f)
        for mode in ("--json", "--context"):
            mine = readings([linux, mode, path])
            theirs = readings([wine, windows, mode, "Z:" + path])
            compare(mine, theirs, "%s %s" % (f, mode), problems)
            figures += sum(1 for _ in walk_numbers(mine))
    # The album: every file's reading and the whole folder's.
    mine = readings([linux, "--json", folder])
    theirs = readings([wine, windows, "--json", "Z:" + folder])
    compare(mine, theirs, "album --json", problems)
    figures += sum(1 for _ in walk_numbers(mine))

    if problems:
        print("merlox-analyze.exe differs from the Linux build:")
        for p in problems[:50]:
            print("  " + p)
        sys.exit(1)
    print("merlox-analyze.exe agrees with the Linux build on %d files: %d figures within %g (largest difference %g)"
          % (len(files), figures, TOLERANCE, largest[0]))


def walk_numbers(value):
    if isinstance(value, bool):
        return
    if isinstance(value, (int, float)):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from walk_numbers(v)
    elif isinstance(value, list):
        for v in value:
            yield from walk_numbers(v)


if __name__ == "__main__":
    main()
