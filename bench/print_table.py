#!/usr/bin/env python3
"""Prints the benchmark's JSON output as one table: MB/s of input for each converter (the median
when there are repetitions) and the module's ratios to the C library and to ICU."""
import json
import sys

SIDES = ("module", "libc", "icu")


def main(path):
    with open(path) as f:
        report = json.load(f)

    results = {}  # case -> side -> run
    order = []
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        case, _, side = run["run_name"].rpartition("/")
        if case not in results:
            results[case] = {}
            order.append(case)
        results[case][side] = run

    def rate(run):
        if run is None or run.get("error_occurred"):
            return None
        return run["bytes_per_second"] / 1e6

    def mark(run):
        return "*" if run is not None and run.get("mismatch", 0) else ""

    header = ("case", "module", "C library", "ICU", "module/C library", "module/ICU")
    rows = []
    for case in order:
        runs = [results[case].get(side) for side in SIDES]
        rates = [rate(r) for r in runs]
        cells = [case]
        cells += [("error" if v is None else f"{v:.1f}") + mark(r) for v, r in zip(rates, runs)]
        for peer in rates[1:]:
            ok = rates[0] is not None and peer
            cells.append(f"{rates[0] / peer:.2f}x" if ok else "-")
        rows.append(cells)

    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    line = lambda cells: "  ".join(
        c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths)))
    print("CP949 -> UTF-8, MB/s of input (10^6 bytes/s)")
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))

    notes = []
    names = dict(zip(SIDES, ("module", "C library", "ICU")))
    for case in order:
        for side in SIDES:
            run = results[case].get(side)
            if run is not None and run.get("error_occurred"):
                notes.append(f"{case}, {names[side]}: {run.get('error_message', 'error')}")
            elif run is not None and run.get("mismatch", 0):
                notes.append(f"{case}, {names[side]}: * output differs from the reference "
                             "(details above)")
    for case in order:
        per_call = []
        for side in SIDES:
            run = results[case].get(side)
            if run and run.get("items_per_second") and not run.get("error_occurred"):
                per_call.append(f"{names[side]} {1e9 / run['items_per_second']:.0f}")
        if per_call:
            notes.append(f"{case}: ns per string: " + ", ".join(per_call))
    paths = {}
    for case in order:
        run = results[case].get("icu")
        if run and run.get("label"):
            paths.setdefault(run["label"], []).append(case)
    for label, cases in paths.items():
        notes.append(f"ICU path chosen as the faster: {label} for " + ", ".join(cases))
    context = report.get("context", {})
    for key in ("korean_text", "ascii", "ksx1001_hangul", "extended_hangul", "illegal_1pct",
                "module", "libc", "icu"):
        if key in context:
            notes.append(f"{key}: {context[key]}")
    print()
    for n in notes:
        print(n)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench.json")
