#!/usr/bin/env python3
"""Writes one sample of a Gravis patch (.pat, as in Debian's freepats) as a
mono 32-bit float WAV: the recorded samples as stored, loop markers ignored,
so a struck instrument's sample is its recorded decay and nothing more.

    gus_sample.py IN.pat OUT.wav [ROOT_HZ]

Of a patch with several samples, the one whose root frequency is nearest
ROOT_HZ (default: the first). `gus_sample.py IN.pat` alone lists them.
"""
import struct
import sys

HEADER, INSTRUMENT, LAYER, SAMPLE = 129, 63, 47, 96


def samples(data):
    if not data.startswith(b"GF1PATCH1"):
        sys.exit("gus_sample.py: not a Gravis patch")
    count = data[HEADER + INSTRUMENT + 6]
    at = HEADER + INSTRUMENT + LAYER
    for _ in range(count):
        size, _, _, rate, _, _, root = struct.unpack_from("<IIIHIII", data, at + 8)
        modes = data[at + 55]
        body = data[at + SAMPLE:at + SAMPLE + size]
        if len(body) != size:
            sys.exit("gus_sample.py: the patch ends inside a sample")
        yield rate, root / 1000.0, modes, body
        at += SAMPLE + size


def to_float(modes, body):
    wide, unsigned = modes & 1, modes & 2
    if wide:
        count = len(body) // 2
        values = struct.unpack(f"<{count}{'H' if unsigned else 'h'}", body[:count * 2])
        offset, scale = (32768, 32768.0) if unsigned else (0, 32768.0)
    else:
        values = struct.unpack(f"{len(body)}{'B' if unsigned else 'b'}", body)
        offset, scale = (128, 128.0) if unsigned else (0, 128.0)
    return [(v - offset) / scale for v in values]


def main(argv):
    if len(argv) not in (1, 2, 3):
        sys.exit(__doc__)
    with open(argv[0], "rb") as f:
        found = list(samples(f.read()))
    if len(argv) == 1:
        for rate, root, modes, body in found:
            print(f"root {root:.2f} Hz, {rate} Hz, {len(body)} bytes, modes {modes:#04x}")
        return
    pick = found[0]
    if len(argv) == 3:
        pick = min(found, key=lambda s: abs(s[1] - float(argv[2])))
    rate, _, modes, body = pick
    x = to_float(modes, body)
    with open(argv[1], "wb") as out:
        frames = struct.pack(f"<{len(x)}f", *x)
        out.write(b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt ")
        out.write(struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32))
        out.write(b"data" + struct.pack("<I", len(frames)) + frames)


if __name__ == "__main__":
    main(sys.argv[1:])
