"""Decode and encode speed against Python's own cp949 codec, on real Korean text repeated to a
small, a medium and a large input, on one thread and on as many as the package takes.

Usage: python3 bench/bench_codec.py [repeat [rounds]]  (the package importable, e.g.
PYTHONPATH=<build>/python); repeat makes the large input (default 200 times the Korean lines,
half a megabyte), rounds the repetitions (default 15).
Goal: both ratios at least 2, the cost of the Python objects (the str, the bytes) included.

In every round each contestant converts the same input for about 20 ms, in turn; a ratio is
taken within a round, and the table shows the median of the rounds with their minimum and
maximum. Every str is a fresh one, which holds no UTF-8 form of Python's yet."""

import os
import statistics
import sys
import time

import icv_cp949

CODEC = "icv_ms_cp949"
LINES = os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "tests", "support", "korean_lines.txt"
)
ROUND_SECONDS = 0.02


def timed(function, make_input):
    """Seconds per call of function(input), each on a fresh input made outside the timing."""
    calls, spent = 0, 0.0
    while spent < ROUND_SECONDS:
        data = make_input()
        start = time.perf_counter()
        function(data)
        spent += time.perf_counter() - start
        calls += 1
    return spent / calls


def ratios(python, ours, make_input, rounds):
    """(Python's MB/s, the median ratio, the least, the greatest): theirs over ours per round,
    the two taking turns, in the other order every other round."""
    measured = []
    for number in range(rounds):
        if number % 2:
            mine, theirs = timed(ours, make_input), timed(python, make_input)
        else:
            theirs, mine = timed(python, make_input), timed(ours, make_input)
        measured.append((theirs, theirs / mine))
    return (statistics.median(t for t, _ in measured),
            statistics.median(r for _, r in measured),
            min(r for _, r in measured), max(r for _, r in measured))


def main():
    repeat = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with open(LINES, encoding="utf-8") as file:
        lines = file.read()
    print(f"{icv_cp949.__name__} {CODEC} against Python's cp949; load {os.getloadavg()[0]:.1f};"
          f" {rounds} rounds; ratio = Python's time / ours: median (min-max)")
    print(f"{'':>22} {'decode':>27} {'encode':>27}")
    for label, text in (("small", lines[:1600]), ("medium", lines * 16), ("large", lines * repeat)):
        data = text.encode("cp949")
        assert data.decode(CODEC) == text and text.encode(CODEC) == data
        for threads in (1, 8):
            previous = icv_cp949.set_max_threads(threads)
            cells = []
            for python, ours, make_input in (
                (lambda d: d.decode("cp949"), lambda d: d.decode(CODEC), lambda: data),
                (lambda t: t.encode("cp949"), lambda t: t.encode(CODEC),
                 lambda: text[:1] + text[1:]),
            ):
                speed, median, least, most = ratios(python, ours, make_input, rounds)
                cells.append(f"{len(data) / speed / 1e6:6.0f} MB/s {median:4.2f} ({least:.2f}-{most:.2f})")
            icv_cp949.set_max_threads(previous)
            name = f"{label} {len(data) // 1024} KiB, {'1 thread ' if threads == 1 else 'default '}"
            print(f"{name:>22} {cells[0]:>27} {cells[1]:>27}")
    print("(MB/s: Python's cp949, per megabyte of CP949)")


if __name__ == "__main__":
    main()
