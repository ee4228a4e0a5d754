#!/usr/bin/env python3
"""Beating that the round trip adds: for each strong partial of a recording,
the ripple of its envelope in the recording and in the round trip (the
exciter through the model, as the judge plays it).

    ripple.py JUDGE_DIR RECORDING.wav MODEL.json EXCITER.wav     one JSON line

Partials: the 10 strongest spectral peaks of the recording (the judge's
peak list) within 30 dB of the strongest, a peak within a frame's
resolution (1 / 46 ms) of a stronger one taken as that one (a tremolo's
sidebands, say). Envelope: the magnitude at the
partial's frequency of 46 ms Hann frames, hop a quarter, in dB. It is
compared over the recording's decay of that partial: from its loudest frame
until it has fallen 30 dB or comes within 6 dB of its floor (10th
percentile over the file), at least 8 frames. Ripple: peak to peak of the
envelope about a straight line fitted to it there (a steady decay has
none; two modes beating have the depth of their beat). A partial beats
when the round trip's ripple exceeds the recording's by more than 3 dB;
one whose round trip stays 20 dB or more under the recording is missing,
not beating (the judge's other figures count that).
"""
import json
import math
import os
import sys

import numpy as np

PARTIALS, RANGE_DB = 10, 30.0
FRAME_S = 0.046
DECAY_DB, FLOOR_MARGIN_DB, MIN_FRAMES = 30.0, 6.0, 8
BEATING_DB, MISSING_DB = 3.0, 20.0


def envelope_db(x, fs, freq):
    n = int(round(FRAME_S * fs))
    hop = max(1, n // 4)
    if len(x) < n:
        return np.zeros(0)
    frames = np.lib.stride_tricks.sliding_window_view(x, n)[::hop]
    kernel = np.hanning(n) * np.exp(-2j * math.pi * freq * np.arange(n) / fs)
    return 20 * np.log10(np.maximum(np.abs(frames @ kernel), 1e-15))


def ripple(track):
    t = np.arange(len(track))
    residual = track - np.polyval(np.polyfit(t, track, 1), t)
    return float(residual.max() - residual.min())


def partial_ripples(x, y, fs, freqs):
    rows = []
    for f in freqs:
        ex, ey = envelope_db(x, fs, f), envelope_db(y, fs, f)
        if len(ex) < MIN_FRAMES:
            continue
        top = int(np.argmax(ex))
        stop_at = max(ex[top] - DECAY_DB, np.percentile(ex, 10) + FLOOR_MARGIN_DB)
        below = np.nonzero(ex[top:] < stop_at)[0]
        end = top + (int(below[0]) if len(below) else len(ex) - top)
        if end - top < MIN_FRAMES:
            continue
        rx, ry = ex[top:end], ey[top:end]
        missing = ry.max() < rx.max() - MISSING_DB
        rows.append((float(f), ripple(rx), ripple(ry), bool(missing)))
    return rows


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    judge_dir, recording, model_path, exciter = argv
    sys.path.insert(0, os.path.abspath(judge_dir))
    import metrics
    import modal

    fs, x = modal.read_wav(recording)
    out = dict(recording=os.path.basename(recording))
    f, p = metrics.long_spectrum(x, fs)
    pf, pdb = metrics.spectral_peaks(f, p, fs)
    freqs = []
    for i in np.argsort(pdb)[::-1]:
        if len(freqs) == PARTIALS or pdb[i] < pdb.max() - RANGE_DB:
            break
        if all(abs(pf[i] - g) >= 1 / FRAME_S for g in freqs):
            freqs.append(pf[i])
    try:
        model = modal.read_json(model_path)
        e = metrics.read_exciter(exciter, fs)[0]
        y = modal.render(model, fs, len(x), e)
    except (OSError, ValueError, TypeError, KeyError, AttributeError) as exc:
        # No round trip: every partial counts as failed, as the judge counts
        # a missing model at its worst.
        rows = partial_ripples(x, np.zeros(len(x)), fs, freqs)
        out.update(error=f"no round trip: {exc}"[:120], partials=len(rows), beating=len(rows))
        print(json.dumps(out))
        return
    rows = partial_ripples(x, y, fs, freqs)
    beating = [r for r in rows if not r[3] and r[2] - r[1] > BEATING_DB]
    out.update(partials=len(rows), beating=len(beating), missing=sum(r[3] for r in rows),
               worst_excess_db=max((r[2] - r[1] for r in rows if not r[3]), default=float("nan")),
               ripples=[[round(v, 2) for v in r[:3]] + [r[3]] for r in rows])
    print(json.dumps(out, allow_nan=True))


if __name__ == "__main__":
    main(sys.argv[1:])
