#!/usr/bin/env python3
"""Writes the CP949 to Unicode pairs from a CP949 charmap into encodings/cp949_pairs.inc, one
CP949_PAIR(code, value) for each, which the encodings include to define their tables (the Unicode
to CP949 table and the indexes are derived from them when the modules compile). The two pairs that
the euro brought, which MS-CP949 leaves out and CP949 adds to those, go to
encodings/cp949_euro_pairs.inc in the same form.

The source is the charmap that Debian's `locales` package installs. Every property that the
converter relies on is checked, and the script fails with a message naming the broken one, so a
changed charmap can never slip into the module unnoticed.

    python3 tools/gen_cp949_table.py [--charmap PATH] [--output PATH] [--euro-output PATH]
"""

import argparse
import gzip
import os
import re
import sys

DEFAULT_CHARMAP = "/usr/share/i18n/charmaps/CP949.gz"
# The committed file, found from this script so that it may run from any directory.
ENCODINGS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "encodings")
DEFAULT_OUTPUT = os.path.join(ENCODINGS_DIR, "cp949_pairs.inc")
DEFAULT_EURO_OUTPUT = os.path.join(ENCODINGS_DIR, "cp949_euro_pairs.inc")


def regenerate_command(charmap):
    """The command that rewrites the committed file, as run from the repository root."""
    command = "python3 tools/gen_cp949_table.py"
    return command if charmap == DEFAULT_CHARMAP else f"{command} --charmap {charmap}"


# Codes that the charmap adds to the published mapping but MS-CP949 leaves unmapped: the euro sign
# and the registered sign, which the code page gained with the euro. CP949 maps them.
EXCLUDED_CODES = {0xA2E6, 0xA2E7}
EURO_PAIRS = [(0xA2E6, 0x20AC), (0xA2E7, 0x00AE)]
# User-defined rows: computed by the converter, never tabled.
USER_DEFINED_LEADS = {0xC9, 0xFE}

EXPECTED_PAIRS = 17046
EXPECTED_KSX1001 = 8224
EXPECTED_EXTENDED = 8822
FIRST_PAIR = (0x8141, 0xAC02)
LAST_PAIR = (0xFDFE, 0x8A70)
PAIRS_PER_LINE = 3

LINE_RE = re.compile(r"^<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9A-Fa-f]{2})+)(?:\s|$)")


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def read_charmap(path):
    """Returns the two-byte (code, value) pairs of the charmap's CHARMAP section, in file order."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="ascii", errors="strict") as f:
        lines = f.read().splitlines()
    pairs = []
    in_map = False
    seen_map = False
    for number, line in enumerate(lines, 1):
        if line.startswith("CHARMAP"):
            in_map = seen_map = True
            continue
        if line.startswith("END CHARMAP"):
            in_map = False
            continue
        if not in_map or not line.strip() or line.startswith("%"):
            continue
        m = LINE_RE.match(line)
        check(m is not None, f"{path}:{number}: unrecognised charmap line: {line!r}")
        value = int(m.group(1), 16)
        code_bytes = [int(b, 16) for b in m.group(2).split("/x")[1:]]
        check(len(code_bytes) in (1, 2), f"{path}:{number}: code of {len(code_bytes)} bytes")
        if len(code_bytes) == 1:
            check(code_bytes[0] < 0x80 and value == code_bytes[0],
                  f"{path}:{number}: single byte 0x{code_bytes[0]:02X} is not ASCII")
            continue
        pairs.append((code_bytes[0] << 8 | code_bytes[1], value))
    check(seen_map, f"{path}: no CHARMAP section")
    return pairs


def select_pairs(charmap_pairs):
    leads = {code >> 8 for code, _ in charmap_pairs}
    check(not (leads & USER_DEFINED_LEADS), "the charmap maps the user-defined rows 0xC9 or 0xFE")
    present = {code for code, _ in charmap_pairs}
    check(EXCLUDED_CODES <= present, "the charmap lacks 0xA2E6 or 0xA2E7; check the source")
    euro = [p for p in charmap_pairs if p[0] in EXCLUDED_CODES]
    check(euro == EURO_PAIRS, "the charmap maps 0xA2E6 or 0xA2E7 to other than U+20AC, U+00AE")
    return [p for p in charmap_pairs if p[0] not in EXCLUDED_CODES], euro


def show(pair):
    return f"0x{pair[0]:04X} -> U+{pair[1]:04X}"


def check_pairs(pairs):
    check(len(pairs) == EXPECTED_PAIRS, f"{len(pairs)} pairs, expected {EXPECTED_PAIRS}")
    ksx = sum(1 for code, _ in pairs if code >> 8 >= 0xA1 and code & 0xFF >= 0xA1)
    check(ksx == EXPECTED_KSX1001, f"{ksx} pairs in the KS X 1001 area, expected {EXPECTED_KSX1001}")
    extended = len(pairs) - ksx
    check(extended == EXPECTED_EXTENDED,
          f"{extended} pairs in the extended area, expected {EXPECTED_EXTENDED}")
    check(pairs[0] == FIRST_PAIR, f"first pair {show(pairs[0])}, expected {show(FIRST_PAIR)}")
    check(pairs[-1] == LAST_PAIR, f"last pair {show(pairs[-1])}, expected {show(LAST_PAIR)}")
    for (a, _), (b, _) in zip(pairs, pairs[1:]):
        check(a < b, f"codes not strictly ascending at 0x{a:04X}, 0x{b:04X}")
    values = [v for _, v in pairs]
    check(len(set(values)) == len(values), "values are not unique")
    check(min(values) >= 0x80, f"value U+{min(values):04X} below U+0080")
    check(max(values) <= 0xFFFF, f"value U+{max(values):04X} beyond 16 bits")
    private = [v for v in values if 0xF700 <= v <= 0xF8FF]
    check(not private, f"{len(private)} values in U+F700..U+F8FF")
    hangul = {v for v in values if 0xAC00 <= v <= 0xD7A3}
    check(len(hangul) == 11172, f"{len(hangul)} of the 11,172 Hangul syllables")
    codes = {code for code, _ in pairs}
    check(not (codes & EXCLUDED_CODES), "0xA2E6 or 0xA2E7 present")
    check(not any(code >> 8 in USER_DEFINED_LEADS for code in codes), "rows 0xC9 or 0xFE present")


def render(pairs, charmap, what):
    out = [
        "// Generated by tools/gen_cp949_table.py; do not edit.",
        f"// Source: {charmap} (Debian package `locales`), {what}",
        f"// Regenerate from the repository root: {regenerate_command(charmap)}",
        "//",
        f"// CP949_PAIR(code, value) for each of the {len(pairs)} pairs, strictly ascending by code; the",
        "// includer defines CP949_PAIR.",
        "// clang-format off",
    ]
    out += [" ".join(f"CP949_PAIR(0x{a:04X}, 0x{b:04X})" for a, b in pairs[i:i + PAIRS_PER_LINE])
            for i in range(0, len(pairs), PAIRS_PER_LINE)]
    out += ["// clang-format on", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--charmap", default=DEFAULT_CHARMAP)
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    parser.add_argument("--euro-output", default=DEFAULT_EURO_OUTPUT)
    args = parser.parse_args()
    try:
        pairs, euro = select_pairs(read_charmap(args.charmap))
        check_pairs(pairs)
    except (OSError, UnicodeDecodeError) as e:
        print(f"gen_cp949_table: cannot read {args.charmap}: {e}", file=sys.stderr)
        return 2
    except CheckFailed as e:
        print(f"gen_cp949_table: CHECK FAILED: {e}", file=sys.stderr)
        return 1
    outputs = [
        (args.output, pairs, "with 0xA2E6 and 0xA2E7\n// left out and the user-defined rows "
                             "0xC9 and 0xFE computed by the converter instead."),
        (args.euro_output, euro, "only the pairs\n// 0xA2E6 and 0xA2E7, the euro and "
                                 "registered signs, which CP949 adds to MS-CP949's pairs."),
    ]
    for path, chosen, what in outputs:
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(render(chosen, args.charmap, what))
    return 0


if __name__ == "__main__":
    sys.exit(main())
