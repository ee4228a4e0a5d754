#!/usr/bin/env python3
"""Markdown tables from the benchmark's JSON output (fastest of the repetitions)."""
import json
import re
import sys

PATHS = {1: "straightforward", 2: "portable (SSE2)", 3: "AVX2"}


def fastest(path):
    """The fastest repetition of every benchmark: load from elsewhere on the
    machine only ever slows a run down."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        args = dict((k, int(v)) for k, v in re.findall(r"(\w+):(\d+)", name))
        key = (name.split("/")[0], tuple(sorted(args.items())))
        if key not in out or b["real_time"] < out[key]["real_time"]:
            out[key] = b
    return data["context"], out


def get(res, bench, **args):
    return res.get((bench, tuple(sorted(args.items()))))


def rate(b):
    return b["mode_samples_per_s"] / 1e9 if b else None


def main():
    context, res = fastest(sys.argv[1])
    print(f"Machine: {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz "
          f"(as the benchmark reports it), {context.get('date')}\n")

    print("Execute throughput, G mode-samples/s (ratio to the straightforward kernel):\n")
    print("| modes | frames | straightforward | portable (SSE2) | AVX2 |")
    print("|---:|---:|---:|---:|---:|")
    for modes in (4, 32, 64, 256, 1024, 4096):
        for frames in (64, 256, 1024):
            base = rate(get(res, "BM_Execute", path=1, modes=modes, frames=frames))
            cells = []
            for p in (1, 2, 3):
                r = rate(get(res, "BM_Execute", path=p, modes=modes, frames=frames))
                if r is None:
                    cells.append("n/a")
                elif p == 1:
                    cells.append(f"{r:.2f}")
                else:
                    cells.append(f"{r:.2f} ({r / base:.2f}x)")
            print(f"| {modes} | {frames} | " + " | ".join(cells) + " |")

    loud = get(res, "BM_Tail", silent=0, modes=256, frames=256)
    silent = get(res, "BM_Tail", silent=1, modes=256, frames=256)
    if loud and silent:
        print("\nTail buffers (input ended), 256 modes x 256 frames, automatic path:\n")
        print("| buffer | time per Execute | ratio |")
        print("|---|---:|---:|")
        print(f"| loud | {loud['real_time']:.0f} {loud['time_unit']} | 1.00 |")
        print(f"| silent, after an impulse and ~8 s of silence | "
              f"{silent['real_time']:.0f} {silent['time_unit']} | "
              f"{silent['real_time'] / loud['real_time']:.2f} |")

    rows = [(p, f) for p in (1, 3) for f in (0, 1)]
    if all(get(res, "BM_BankSubnormalState", path=p, flush=f, modes=256, frames=256)
           for p, f in rows):
        print("\nThe bank alone on a subnormal state, 256 modes x 256 frames, G mode-samples/s:\n")
        print("| path | flush-to-zero off | flush-to-zero on |")
        print("|---|---:|---:|")
        for p in (1, 3):
            off = rate(get(res, "BM_BankSubnormalState", path=p, flush=0, modes=256, frames=256))
            on = rate(get(res, "BM_BankSubnormalState", path=p, flush=1, modes=256, frames=256))
            print(f"| {PATHS[p]} | {off:.2f} | {on:.2f} |")

    check_rows = [(m, f) for m in (4, 32, 256) for f in (64, 256)]
    if all(get(res, "BM_StateCheck", scan=s, modes=m, frames=f)
           for m, f in check_rows for s in (0, 1)):
        print("\nThe check for non-finite state, per Execute, beside Execute itself "
              "(fastest path):\n")
        print("| modes | frames | Execute | check, every buffer | share | "
              "with the state scan | share |")
        print("|---:|---:|---:|---:|---:|---:|---:|")
        for m, f in check_rows:
            ex = get(res, "BM_Execute", path=3, modes=m, frames=f) or \
                get(res, "BM_Execute", path=2, modes=m, frames=f)
            cheap = get(res, "BM_StateCheck", scan=0, modes=m, frames=f)
            scan = get(res, "BM_StateCheck", scan=1, modes=m, frames=f)
            t = ex["real_time"]
            print(f"| {m} | {f} | {t:.0f} ns | {cheap['real_time']:.1f} ns | "
                  f"{100 * cheap['real_time'] / t:.2f} % | {scan['real_time']:.1f} ns | "
                  f"{100 * scan['real_time'] / t:.2f} % |")

    init = get(res, "BM_Init", modes=65535)
    if init:
        print(f"\nInit with 65535 modes: {init['real_time']:.2f} {init['time_unit']}")


if __name__ == "__main__":
    main()
