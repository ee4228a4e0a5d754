#!/usr/bin/env python3
"""Prints judge.sh's markdown tables from what it left in OUT_DIR: one table
per set of recordings, the analyzers side by side in each cell, then the
summary rows (judge.py --summary's figures, and the share of the 20
strongest peaks with a mode) and the targets.

    judge_table.py OUT_DIR JUDGE_DIR ANALYZER...
"""
import json
import math
import os
import re
import statistics
import subprocess
import sys

# figure, heading, format, better ("low" or "high"), target (text), the
# target's limit on the summary row (at most when low is better, else at least)
FIGURES = [
    ("rt_lsd_db", "LSD dB", "{:.2f}", "low", "≤ 3.5", 3.5),
    ("rt_band_db", "worst band dB", "{:.2f}", "low", "≤ 4", 4),
    ("rt_t30_err", "band T30 err", "{:.3f}", "low", "≤ 0.12", 0.12),
    ("rt_wave_err", "waveform dB", "{:.1f}", "low", "≤ −8", -8),
    ("peak_r", "20 peaks with a mode", "{:.2f}", "high", "≥ 0.90", 0.9),
    ("beating", "partials beating", "{:d}", "low", "0", 0),
]
SOURCES = dict(gm="sound font FluidR3", tim="sound font TimGM6mb", kit="drum kit",
               pat="Gravis patch", theme="system sound")
SUMMARY = re.compile(
    r"(\d+) recordings: round trip LSD (\S+) dB, worst band (\S+) dB, T30 err (\S+), "
    r"wave (\S+) dB; peak F (\S+)")


def load_seconds(base):
    """The analyzer's time and exit status of BASE.seconds, as a dict."""
    try:
        with open(base + ".seconds") as f:
            seconds, status = f.read().split()
        return dict(seconds=float(seconds), status=int(status))
    except (OSError, ValueError):
        return {}


def load(out, analyzer, name):
    base = os.path.join(out, analyzer, name)
    try:
        with open(base + ".judge.json") as f:
            line = json.loads(f.read() or "{}")
    except (OSError, ValueError):
        line = {}
    line.update(load_seconds(base))
    try:
        with open(base + ".ripple.json") as f:
            ripple = json.loads(f.read() or "{}")
        line.update({k: ripple[k] for k in ("beating", "partials") if k in ripple})
    except (OSError, ValueError):
        pass
    return line


def number(v):
    return isinstance(v, (int, float)) and math.isfinite(v)


def cell(lines, key, fmt, better):
    """The analyzers' values of one figure, the best in bold (better: "low",
    "high" or None)."""
    vals = [l.get(key) if "error" not in l else None for l in lines]
    good = [v for v in vals if number(v)]
    best = None
    if better and len(lines) > 1 and good:
        best = min(good) if better == "low" else max(good)
    parts = []
    for l, v in zip(lines, vals):
        if not number(v):
            parts.append("refused" if l.get("status", 0) != 0 else "–")
        else:
            text = fmt.format(v)
            parts.append(f"**{text}**" if v == best else text)
    return " / ".join(parts)


def legend(analyzers):
    bold = " (bold: the best)" if len(analyzers) > 1 else ""
    return f"Each cell: {' / '.join(analyzers)}{bold}; `refused`: the analyzer wrote no model.\n"


def judge_summary(judge_dir, paths):
    if not paths:
        return None
    command = [sys.executable, os.path.join(judge_dir, "judge.py"), "--summary"] + paths
    text = subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    m = SUMMARY.search(text)
    return (text, [float(g) for g in m.groups()[1:]]) if m else (text, None)


def summary_row(out, judge_dir, analyzers, label, names, per):
    """Prints the summary row of the recordings `names` (their judge lines
    per analyzer in `per`) and returns each analyzer's figures in the order
    of FIGURES, and judge.py --summary's (text, figures) of each."""
    summaries = {}
    for a in analyzers:
        paths = [os.path.join(out, a, n + ".judge.json") for n, _ in names]
        summaries[a] = judge_summary(judge_dir, [p for p in paths
                                                 if os.path.exists(p) and os.path.getsize(p) > 0])
    rows = [("mean", 0), ("mean", 1), ("median", 2), ("median", 3)]
    cells = [label, f"{len(names)} recordings", ""]
    totals = {a: [summaries[a][1][i] if summaries[a] and summaries[a][1] else float("nan")
                  for _, i in rows] for a in analyzers}
    for a in analyzers:
        totals[a].append(statistics.mean([l.get("peak_r", 0) if number(l.get("peak_r"))
                                          and "error" not in l else 0 for l in per[a]]))
        totals[a].append(sum(l.get("beating", 0) for l in per[a]))
    stats = [s for s, _ in rows] + ["mean"]
    for j, (stat, (_, _, fmt, better, *_)) in enumerate(zip(stats, FIGURES)):
        cells.append(f"{stat} " + cell([{"v": totals[a][j]} for a in analyzers], "v", fmt, better))
    partials = [sum(l.get("partials", 0) for l in per[a]) for a in analyzers]
    cells.append("total " + " / ".join(f"{totals[a][-1]} of {p}"
                                       for a, p in zip(analyzers, partials)))
    times = [statistics.median([l["seconds"] for l in per[a] if "seconds" in l] or [float("nan")])
             for a in analyzers]
    cells.append("median " + " / ".join(f"{t:.1f}" for t in times))
    print("| " + " | ".join(cells) + " |")
    return totals, summaries


def table(out, judge_dir, analyzers, set_name, names):
    print(f"\n#### {set_name} set: {len(names)} recordings\n")
    print(legend(analyzers))
    heads = ["recording", "source", "modes"] + [f[1] for f in FIGURES] + ["time s"]
    print("| " + " | ".join(heads) + " |")
    print("|" + "---|" * len(heads))
    per = {a: [] for a in analyzers}
    for name, source in names:
        lines = [load(out, a, name) for a in analyzers]
        for a, l in zip(analyzers, lines):
            per[a].append(l)
        modes = " / ".join(str(l.get("n_modes", "–")) for l in lines)
        cells = [name, SOURCES.get(source, source), modes]
        cells += [cell(lines, k, f, b) for k, _, f, b, *_ in FIGURES]
        cells.append(" / ".join(f"{l['seconds']:.1f}" if "seconds" in l else "–" for l in lines))
        print("| " + " | ".join(cells) + " |")
    totals, summaries = summary_row(out, judge_dir, analyzers, "**summary**", names, per)
    for source in dict.fromkeys(src for _, src in names):
        picked = [i for i, (_, src) in enumerate(names) if src == source]
        if 1 < len(picked) < len(names):
            summary_row(out, judge_dir, analyzers, f"summary, {SOURCES.get(source, source)}",
                        [names[i] for i in picked], {a: [per[a][i] for i in picked] for a in per})
    print("| target (analyze) | | | " + " | ".join(f[4] for f in FIGURES) + " | |")
    print()
    if "analyze" in totals:
        verdict = {True: [], False: []}
        for (_, head, fmt, better, text, limit), v in zip(FIGURES, totals["analyze"]):
            held = v <= limit if better == "low" else v >= limit
            verdict[bool(held)].append(f"{head} {fmt.format(v)} ({text})")
        print(f"- analyze holds: {'; '.join(verdict[True]) or 'none'}; "
              f"misses: {'; '.join(verdict[False]) or 'none'}")
    for a in analyzers:
        if summaries[a]:
            print(f"- judge.py --summary, {a}: {summaries[a][0]}")
    refused = {a: [n for (n, _), l in zip(names, per[a]) if "error" in l] for a in analyzers}
    for a, r in refused.items():
        if r:
            print(f"- {a} gave no usable model for: {', '.join(r)} (counted as the judge does)")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out, judge_dir, analyzers = argv[0], argv[1], argv[2:]
    sets = {}
    with open(os.path.join(out, "cases.tsv")) as f:
        for row in f:
            s, name, source = row.rstrip("\n").split("\t")
            sets.setdefault(s, []).append((name, source))
    for s, names in sets.items():
        table(out, judge_dir, analyzers, s, names)


if __name__ == "__main__":
    main(sys.argv[1:])
