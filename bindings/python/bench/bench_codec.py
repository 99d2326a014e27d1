"""Decode and encode speed against Python's own cp949 codec, on real Korean text repeated.

Usage: python3 bench/bench_codec.py [repeat]  (the package importable, e.g. PYTHONPATH=<build>/python)
Goal: both ratios at least 2, the cost of the Python objects (the str, the bytes) included."""

import os
import sys
import timeit

import icv_cp949

CODEC = "icv_ms_cp949"
LINES = os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "tests", "support", "korean_lines.txt"
)


def best(function, make_input, rounds=9):
    """The best time of function(input) over rounds, each on a fresh input: a str that has not
    been encoded before holds no UTF-8 form yet, whose making counts."""
    times = []
    for _ in range(rounds):
        data = make_input()
        times.append(timeit.timeit(lambda: function(data), number=1))
    return min(times)


def main():
    repeat = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with open(LINES, encoding="utf-8") as file:
        text = file.read() * repeat
    data = text.encode("cp949")
    assert data.decode(CODEC) == text and text.encode(CODEC) == data
    megabytes = len(data) / 1e6
    print(f"{megabytes:.1f} MB of CP949 ({len(text)} characters), {icv_cp949.__name__} {CODEC}")
    rows = [
        ("decode", lambda d: d.decode("cp949"), lambda d: d.decode(CODEC), lambda: data),
        ("encode", lambda t: t.encode("cp949"), lambda t: t.encode(CODEC), lambda: text[:1] + text[1:]),
    ]
    for name, python, ours, make_input in rows:
        theirs, mine = best(python, make_input), best(ours, make_input)
        print(
            f"{name}: cp949 {megabytes / theirs:7.1f} MB/s, {CODEC} {megabytes / mine:7.1f} MB/s,"
            f" ratio {theirs / mine:.2f}"
        )


if __name__ == "__main__":
    main()
