#!/usr/bin/env python3
"""Prints the benchmark's JSON output as tables: MB/s of input for each converter (the best of
the repetitions: on a shared machine other work only ever slows a run down) with the module's
ratios to each peer, one table for each direction,
the one-shot conversions on one thread and on many, and the issue's targets checked against the
ratios of this one run."""
import json
import re
import sys

SIDES = ("module", "libc", "icu", "encoding_rs")
NAMES = dict(zip(SIDES, ("module", "C library", "ICU", "encoding_rs")))


def load(path):
    with open(path) as f:
        report = json.load(f)
    results = {}  # case -> side -> run
    order = []
    def speed(run):
        return run.get("items_per_second") or run.get("bytes_per_second") or 0

    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        # "<case>/<side>", with "/real_time/threads:N" after it for the threads cases.
        name = re.sub(r"(/real_time)?(/threads:\d+)?$", "", run["run_name"])
        case, _, side = name.rpartition("/")
        if case not in results:
            results[case] = {}
            order.append(case)
        best = results[case].get(side)
        if best is None or best.get("error_occurred") or speed(run) > speed(best):
            results[case][side] = run
    return report, results, order


def rate(run):
    if run is None or run.get("error_occurred"):
        return None
    return run["bytes_per_second"] / 1e6


def calls(run):
    if run is None or run.get("error_occurred") or not run.get("items_per_second"):
        return None
    return run["items_per_second"] / 1e6


def mark(run):
    return "*" if run is not None and run.get("mismatch", 0) else ""


def print_table(title, header, rows):
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    line = lambda cells: "  ".join(
        c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths)))
    print(title)
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    print()


def throughput_table(title, cases, results, peers_present):
    header = ["case"] + [NAMES[s] for s in SIDES]
    header += [f"module/{NAMES[s]}" for s in SIDES[1:] if s in peers_present]
    rows = []
    for case in cases:
        runs = [results[case].get(side) for side in SIDES]
        rates = [rate(r) for r in runs]
        cells = [case]
        for side, v, r in zip(SIDES, rates, runs):
            absent = side not in peers_present
            cells.append("absent" if absent else ("error" if v is None else f"{v:.1f}") + mark(r))
        for side, peer in zip(SIDES[1:], rates[1:]):
            if side not in peers_present:
                continue
            cells.append(f"{rates[0] / peer:.2f}x" if rates[0] is not None and peer else "-")
        rows.append(cells)
    print_table(title, header, rows)


def main(path):
    report, results, order = load(path)
    context = report.get("context", {})
    ers_absent = str(context.get("encoding_rs", "")).startswith("absent")
    peers_present = [s for s in SIDES if not (s == "encoding_rs" and ers_absent)]

    threads = [c for c in order if c.startswith("oneshot_")]
    reverse = [c for c in order if c.startswith("rev_")]
    forward = [c for c in order if c not in threads and c not in reverse]
    if forward:
        throughput_table("CP949 -> UTF-8, MB/s of input (10^6 bytes/s)", forward, results,
                         peers_present)
    if reverse:
        throughput_table("UTF-8 -> CP949, MB/s of input (10^6 bytes/s)", reverse, results,
                         peers_present)
    if threads:
        # Columns: each converter's calls per second on one thread and on many, and the ratio.
        counts = sorted({int(c.rpartition("_")[2]) for c in threads})
        header = ["one-shot 16-byte strings, 10^6 calls/s"]
        header += [f"{n} thread{'s' if n > 1 else ''}" for n in counts]
        header += [f"{counts[-1]}/{counts[0]}"] if len(counts) > 1 else []
        rows = []
        base = threads[0].rpartition("_")[0].rpartition("_")[0]  # oneshot_16
        for side in peers_present:
            vals = [calls(results.get(f"{base}_threads_{n}", {}).get(side)) for n in counts]
            cells = [NAMES[side]] + ["error" if v is None else f"{v:.2f}" for v in vals]
            if len(counts) > 1:
                cells.append(f"{vals[-1] / vals[0]:.1f}x" if vals[0] and vals[-1] else "-")
            rows.append(cells)
        print_table("One-shot conversions (_icv_iconvstr; the peers reset an open converter)",
                    header, rows)

    print_targets(results, peers_present)

    notes = []
    for case in order:
        for side in SIDES:
            run = results[case].get(side)
            if side not in peers_present:
                continue
            if run is not None and run.get("error_occurred"):
                notes.append(f"{case}, {NAMES[side]}: {run.get('error_message', 'error')}")
            elif run is not None and run.get("mismatch", 0):
                notes.append(f"{case}, {NAMES[side]}: * output differs from the reference "
                             "(details above)")
    for case in order:
        if case in threads:
            continue
        per_call = []
        for side in peers_present:
            run = results[case].get(side)
            if run and run.get("items_per_second") and not run.get("error_occurred"):
                per_call.append(f"{NAMES[side]} {1e9 / run['items_per_second']:.0f}")
        if per_call:
            notes.append(f"{case}: ns per string: " + ", ".join(per_call))
    paths = {}
    for case in order:
        run = results[case].get("icu")
        if run and run.get("label"):
            paths.setdefault(run["label"], []).append(case)
    for label, cases in paths.items():
        notes.append(f"ICU path chosen as the faster: {label} for " + ", ".join(cases))
    if ers_absent:
        notes.append(f"encoding_rs column {context['encoding_rs']}")
    for key in ("korean_text", "ascii", "ksx1001_hangul", "extended_hangul", "illegal_1pct",
                "nul_bytes", "alternating", "module", "libc", "icu", "encoding_rs"):
        if key in context and not (key == "encoding_rs" and ers_absent):
            notes.append(f"{key}: {context[key]}")
    for n in notes:
        print(n)


def print_targets(results, peers_present):
    """The issue's targets, each as a ratio of two results of this run."""

    def ratio(case, side, peer):
        a = rate(results.get(case, {}).get(side))
        b = rate(results.get(case, {}).get(peer))
        return a / b if a and b else None

    def thread_ratio():
        ones = calls(results.get("oneshot_16_threads_1", {}).get("module"))
        many = [c for c in results if c.startswith("oneshot_16_threads_") and
                not c.endswith("_1")]
        m = calls(results.get(many[0], {}).get("module")) if many else None
        return m / ones if m and ones else None

    targets = [
        ("real Korean text vs encoding_rs", ratio("korean_text", "module", "encoding_rs"), 1.25),
        ("real Korean text vs the C library", ratio("korean_text", "module", "libc"), 2.5),
        ("KS X 1001 Hangul vs encoding_rs", ratio("ksx1001_hangul", "module", "encoding_rs"),
         1.25),
        ("pure ASCII vs encoding_rs", ratio("ascii", "module", "encoding_rs"), 1.0),
        ("extended Hangul vs the C library", ratio("extended_hangul", "module", "libc"), 3.0),
        ("16-byte strings vs the C library", ratio("short_16", "module", "libc"), 1.0),
        ("256-byte strings vs the C library", ratio("short_256", "module", "libc"), 2.0),
    ]
    for corpus in ("korean_text", "ascii", "ksx1001_hangul", "extended_hangul"):
        targets.append((f"64-byte rooms, {corpus} vs ICU",
                        ratio(f"stream64_{corpus}", "module", "icu"), 1.5))
    targets.append(("one-shot on 15 threads vs 1 thread", thread_ratio(), 10.0))
    for case in ("nul_bytes", "illegal_1pct_skip", "illegal_1pct_drop", "illegal_1pct_replace",
                 "illegal_1pct_to_hex", "alternating"):
        targets.append((f"{case} vs the C library", ratio(case, "module", "libc"), 1.0))

    rows = []
    for what, got, want in targets:
        if got is None:
            needs_ers = "encoding_rs" in what and "encoding_rs" not in peers_present
            rows.append([what, f">= {want:.2f}x", "-", "no encoding_rs" if needs_ers else "not run"])
        else:
            rows.append([what, f">= {want:.2f}x", f"{got:.2f}x", "met" if got >= want else "NOT MET"])
    print_table("Targets (ratios within this run)", ["target", "wanted", "got", ""], rows)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench.json")
