#!/usr/bin/env python3
"""Prints synthetic.sh's markdown table from what it left in OUT_DIR: one
row per case and SNR run (OUT_DIR/selected.txt), the analyzers side by side in each cell, and for
`analyze` the targets it misses on that row.

    synthetic_table.py OUT_DIR ANALYZER...
"""
import json
import math
import os
import sys

from judge_table import cell, legend, load_seconds

# figure, heading, format, better
FIGURES = [
    ("found", "found", "{:d}", None),
    ("recall", "recall", "{:.3f}", "high"),
    ("precision", "precision", "{:.3f}", "high"),
    ("freq_median", "freq err median", "{:.1e}", "low"),
    ("freq_p90", "freq err p90", "{:.1e}", "low"),
    ("freq_crlb_p90", "freq err/CRLB p90", "{:.2f}", "low"),
    ("bw_median", "bw err median", "{:.2%}", "low"),
    ("bw_p90", "bw err p90", "{:.2%}", "low"),
    ("bw_crlb_p90", "bw err/CRLB p90", "{:.2f}", "low"),
]


TARGETS = ("recall and precision at least 0.98 clean and at 60 dB (recall 0.95 on the "
           "overlapping case, clean; its 60 dB row has no recall target); frequency error "
           "median 2e-7 and bandwidth error median 0.5 % clean and at 60 dB; at 30 dB the "
           "90th percentile of |error| / Cramér–Rao bound 2.5")


def misses(row):
    """The targets (TARGETS) that `analyze` misses on one row."""
    if "error" in row:
        return ["no model"]

    def value(key):  # None: no figure (no match), which meets no target
        v = row.get(key)
        return math.inf if v is None else v
    out = []
    snr, overlap = row["snr"], row["case"] == "overlap"
    if snr in ("clean", "60"):
        need = 0.95 if overlap else 0.98
        if not (overlap and snr == "60") and not row["recall"] >= need:
            out.append("recall")
        if not row["precision"] >= 0.98:
            out.append("precision")
        if not value("freq_median") <= 2e-7:
            out.append("freq")
        if not value("bw_median") <= 0.005:
            out.append("bw")
    elif not value("freq_crlb_p90") <= 2.5:
        out.append("freq/CRLB")
    return out


def load(out, analyzer, name):
    try:
        with open(os.path.join(out, analyzer, name + ".score.json")) as f:
            row = json.loads(f.read() or "{}")
    except (OSError, ValueError):
        row = {}
    row.update(load_seconds(os.path.join(out, analyzer, name)))
    return row


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out, analyzers = argv[0], argv[1:]
    with open(os.path.join(out, "selected.txt")) as f:
        names = [line.strip() for line in f if line.strip()]
    print(legend(analyzers))
    heads = ["case", "SNR dB", "modes"] + [h for _, h, _, _ in FIGURES] + ["time s"]
    if "analyze" in analyzers:
        heads.append("analyze misses")
    print("| " + " | ".join(heads) + " |")
    print("|" + "---|" * len(heads))
    for name in names:
        rows = [load(out, a, name) for a in analyzers]
        first = next((r for r in rows if "case" in r), {})
        case, snr = name.rsplit("-", 1)
        cells = [case, snr, str(first.get("modes", "–"))]
        cells += [cell(rows, k, f, b) for k, _, f, b in FIGURES]
        cells.append(" / ".join(f"{r['seconds']:.1f}" if "seconds" in r else "–" for r in rows))
        if "analyze" in analyzers:
            row = rows[analyzers.index("analyze")]
            cells.append(", ".join(misses(row)) or "none" if row else "–")
        print("| " + " | ".join(cells) + " |")
    print(f"\nTargets (`analyze`): {TARGETS}.")


if __name__ == "__main__":
    main(sys.argv[1:])
