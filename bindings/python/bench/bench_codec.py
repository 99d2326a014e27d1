"""Decode and encode speed against Python's own cp949 codec, on real Korean text repeated.

Usage: python3 bench/bench_codec.py [repeat]  (the package importable, e.g. PYTHONPATH=<build>/python)
Goal: both ratios at least 2, the cost of the Python objects (the str, the bytes) included."""

import os
import sys
import timeit

import icv_cp949

CODEC = "icv_ms_cp949"
LINES = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support", "korean_lines.txt")


def best(function, rounds=7):
    return min(timeit.repeat(function, number=1, repeat=rounds))


def main():
    repeat = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with open(LINES, encoding="utf-8") as file:
        text = file.read() * repeat
    data = text.encode("cp949")
    assert data.decode(CODEC) == text and text.encode(CODEC) == data
    megabytes = len(data) / 1e6
    print(f"{megabytes:.1f} MB of CP949 ({len(text)} characters), {icv_cp949.__name__} {CODEC}")
    rows = [
        ("decode", lambda: data.decode("cp949"), lambda: data.decode(CODEC)),
        ("encode", lambda: text.encode("cp949"), lambda: text.encode(CODEC)),
    ]
    for name, python, ours in rows:
        theirs, mine = best(python), best(ours)
        print(f"{name}: cp949 {megabytes / theirs:7.1f} MB/s, {CODEC} {megabytes / mine:7.1f} MB/s,"
              f" ratio {theirs / mine:.2f}")


if __name__ == "__main__":
    main()
