#!/usr/bin/env python3
"""Prints the benchmark's JSON output as tables.

Every repetition of a case is one round in which each contestant converts in turn, so a ratio is
taken within a round, where all its terms met the same load, and shown as the median of the
rounds with their minimum and maximum; a target is judged on the median. Rates are medians of
10^6 bytes of input per second. With --ab in the run, the table compares this build of the module
with the other one instead."""
import json
import re
import statistics
import sys

NAMES = {"module": "module", "libc": "C library", "icu": "ICU", "encoding_rs": "encoding_rs",
         "limit": "limit", "other": "other build"}
# A counter is a contestant's rate: its name, "@threads" in a threads case, " calls" for calls.
COUNTER = re.compile(r"^(%s)(@\d+)?( calls)?$" % "|".join(NAMES))


def load(path):
    """The report and, for each case in order, its rounds (counters) and notes."""
    with open(path) as f:
        report = json.load(f)
    cases = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        case = run["run_name"].split("/")[0]
        c = cases.setdefault(case, {"rounds": [], "notes": [], "error": None})
        if run.get("error_occurred"):
            c["error"] = run.get("error_message", "error")
            continue
        c["rounds"].append({k: v for k, v in run.items() if COUNTER.match(k)})
        if "load" in run:
            c.setdefault("load", []).append(run["load"])
        if not c["notes"]:
            c["notes"] = [n for n in run.get("label", "").split("\n") if n]
    return report, cases


def per_round(case, a, b):
    """a / b in each round where both ran."""
    return [r[a] / r[b] for r in case["rounds"] if r.get(a) and r.get(b)]


def spread(values, unit="x"):
    if not values:
        return "-"
    return (f"{statistics.median(values):.2f}{unit} "
            f"({min(values):.2f}-{max(values):.2f})")


def median_of(case, key):
    values = [r[key] for r in case["rounds"] if key in r]
    return statistics.median(values) if values else None


def contestants(case):
    names = []
    for r in case["rounds"]:
        for k in r:
            if not k.endswith(" calls") and k not in names:
                names.append(k)
    return names


def print_table(title, header, rows):
    if not rows:
        return
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    line = lambda cells: "  ".join(
        c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths)))
    print(title)
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    print()


def mark(case, name):
    return "*" if f"{name}: mismatch" in case["notes"] else ""


def load_of(case):
    """The 1-minute load average over the case's rounds."""
    loads = case.get("load")
    return "-" if not loads else f"{min(loads):.1f}-{max(loads):.1f}"


def rate_table(title, names, cases, sides):
    """Median MB/s of each side in each case, and the load while it ran."""
    present = [s for s in sides if any(s in contestants(cases[c]) for c in names)]
    rows = []
    for name in names:
        c = cases[name]
        cells = [name]
        for side in present:
            v = median_of(c, side)
            cells.append("-" if v is None else f"{v:.1f}" + mark(c, side))
        rows.append(cells + [load_of(c)])
    print_table(title, ["case"] + [NAMES[s] for s in present] + ["load"], rows)


def ratio_table(title, names, cases, base, peers):
    """The ratio of `base` to each peer in each case: median (min-max) of the rounds."""
    present = [p for p in peers if any(per_round(cases[c], base, p) for c in names)]
    rows = [[n] + [spread(per_round(cases[n], base, p)) for p in present] for n in names]
    print_table(title, ["case"] + [f"{NAMES[base]}/{NAMES[p]}" for p in present], rows)


def thread_table(case, sides, counts):
    rows = []
    for side in sides:
        keys = [f"{side}@{n}" for n in counts]
        if not any(median_of(case, k) for k in keys):
            continue
        cells = [NAMES[side]]
        for k in keys:
            v = median_of(case, k + " calls")
            cells.append("-" if v is None else f"{v:.2f}")
        cells.append(spread(per_round(case, keys[-1], keys[0])))
        rows.append(cells)
    header = ["one-shot 16-byte strings, 10^6 calls/s"]
    header += [f"{n} thread{'s' if n > 1 else ''}" for n in counts]
    header += [f"{counts[-1]}/{counts[0]} per round"]
    print_table("One-shot conversions (_icv_iconvstr; the peers reset an open converter)",
                header, rows)


def thread_counts(case):
    return sorted({int(k.split("@")[1]) for k in contestants(case) if "@" in k})


def targets(cases, ers_absent):
    """The targets of the issues, each a ratio of two contestants of one case."""
    t = [
        ("real Korean text vs encoding_rs", "korean_text", "module", "encoding_rs", 1.25),
        ("real Korean text vs the C library", "korean_text", "module", "libc", 2.5),
        ("real Korean text vs the limit decoder", "korean_text", "module", "limit", 0.9),
        ("KS X 1001 Hangul vs encoding_rs", "ksx1001_hangul", "module", "encoding_rs", 1.25),
        ("KS X 1001 Hangul vs the limit decoder", "ksx1001_hangul", "module", "limit", 0.9),
        ("pure ASCII vs encoding_rs", "ascii", "module", "encoding_rs", 1.0),
        ("extended Hangul vs the C library", "extended_hangul", "module", "libc", 3.0),
        ("16-byte strings vs the C library", "short_16", "module", "libc", 1.0),
        ("16-byte one-shot vs the C library's reset+convert+flush", "short_16", "module", "libc",
         1.5),
        ("256-byte strings vs the C library", "short_256", "module", "libc", 2.0),
    ]
    for corpus in ("korean_text", "ascii", "ksx1001_hangul", "extended_hangul"):
        t.append((f"64-byte rooms, {corpus} vs ICU", f"stream64_{corpus}", "module", "icu", 1.5))
    threads = cases.get("oneshot_16_threads")
    counts = thread_counts(threads) if threads else [1, 15]
    many = f"module@{counts[-1]}"
    t.append((f"one-shot on {counts[-1]} threads vs 1 thread", "oneshot_16_threads", many,
              "module@1", 10.0))
    t.append((f"one-shot on {counts[-1]} threads vs 1 thread", "oneshot_16_threads", many,
              "module@1", 12.0))
    for case in ("nul_bytes", "illegal_1pct_skip", "illegal_1pct_drop", "illegal_1pct_replace",
                 "illegal_1pct_to_hex", "alternating"):
        t.append((f"{case} vs the C library", case, "module", "libc", 1.0))
    t.append(("UTF-8 -> CP949, KS X 1001 Hangul vs ICU", "rev_ksx1001_hangul", "module", "icu",
              1.25))
    t.append(("UTF-8 -> CP949, 16-byte strings vs the C library", "rev_short_16", "module", "libc",
              1.0))

    rows = []
    for what, case, a, b, want in t:
        values = per_round(cases[case], a, b) if case in cases else []
        if not values:
            why = "no encoding_rs" if b == "encoding_rs" and ers_absent else "not run"
            rows.append([what, f">= {want:.2f}x", "-", "-", "-", why])
            continue
        med = statistics.median(values)
        rows.append([what, f">= {want:.2f}x", f"{med:.2f}x",
                     f"{min(values):.2f}-{max(values):.2f}", load_of(cases[case]),
                     "met" if med >= want else "NOT MET"])
    print_table("Targets (medians of the ratios per round)",
                ["target", "wanted", "median", "min-max", "load", ""], rows)


def ab_tables(cases, order):
    rows, medians = [], []
    for name in order:
        c = cases[name]
        pairs = [("module", "other")]
        counts = thread_counts(c)
        if counts:
            pairs = [(f"module@{n}", f"other@{n}") for n in counts]
        for a, b in pairs:
            values = per_round(c, a, b)
            label = name + (a[len("module"):] if "@" in a else "")
            ma, mb = median_of(c, a), median_of(c, b)
            rows.append([label, "-" if ma is None else f"{ma:.1f}" + mark(c, "module"),
                         "-" if mb is None else f"{mb:.1f}", spread(values), load_of(c)])
            if values:
                medians.append((statistics.median(values), label))
    print_table("This build against the other, 10^6 bytes of input per second (median of the "
                "rounds) and this/other per round",
                ["case", "this build", "other build", "this/other", "load"], rows)
    if medians:
        lo, hi = min(medians), max(medians)
        print(f"medians of this/other from {lo[0]:.2f} ({lo[1]}) to {hi[0]:.2f} ({hi[1]})")


def main(path):
    report, cases = load(path)
    context = report.get("context", {})
    order = list(cases)
    ab = "other" in context
    ers_absent = str(context.get("encoding_rs", "")).startswith("absent")
    rounds = max((len(c["rounds"]) for c in cases.values()), default=0)
    load_avg = context.get("load_avg")
    print(f"{rounds} rounds per case" +
          (", load average at the start %.1f %.1f %.1f on %s processors"
           % (*load_avg, context.get("num_cpus", "?")) if load_avg else ""))
    print()

    if ab:
        ab_tables(cases, order)
    else:
        sides = ["module", "libc", "icu", "encoding_rs", "limit"]
        peers = sides[1:]
        threads = [c for c in order if c.startswith("oneshot_")]
        reverse = [c for c in order if c.startswith("rev_")]
        forward = [c for c in order if c not in threads and c not in reverse]
        for title, names in (("CP949 -> UTF-8", forward), ("UTF-8 -> CP949", reverse)):
            if names:
                rate_table(f"{title}, 10^6 bytes of input per second (median of the rounds)",
                           names, cases, sides)
                ratio_table(f"{title}, the module's ratio per round: median (min-max)", names,
                            cases, "module", peers)
        for name in threads:
            thread_table(cases[name], sides[:-1], thread_counts(cases[name]))
        targets(cases, ers_absent)

    notes = []
    for name in order:
        c = cases[name]
        if c["error"]:
            notes.append(f"{name}: {c['error']}")
        for n in c["notes"]:
            side, _, what = n.partition(": ")
            if what.startswith("way: "):
                continue
            if what == "mismatch":
                what = "* output differs from the reference (details above)"
            notes.append(f"{name}, {side}: {what}")
        for side in contestants(c):
            ns = median_of(c, side + " calls")
            if ns and "@" not in side:
                notes.append(f"{name}, {NAMES[side]}: {1e3 / ns:.0f} ns per string")
    ways = {}
    for name in order:
        for n in cases[name]["notes"]:
            side, _, what = n.partition(": ")
            if what.startswith("way: "):
                ways.setdefault(f"{side}: {what[5:]}", []).append(name)
    for way, names in ways.items():
        notes.append(f"the faster way, {way}, for " + ", ".join(names))
    skip = {"date", "host_name", "executable", "num_cpus", "mhz_per_cpu", "cpu_scaling_enabled",
            "caches", "load_avg", "library_build_type"}
    for key, value in context.items():
        if key not in skip:
            notes.append(f"{key}: {value}")
    for n in notes:
        print(n)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench.json")
