#!/usr/bin/env python3
"""Writes translit/substitute_table.cpp, the table of the transliteration library: for each
character that MS-CP949 lacks, a substitute made only of characters that it has.

Four families, the first that gives a substitute deciding:
  1. the choices of translit/chosen_substitutes.txt;
  2. conjoining jamo (U+1100..U+11FF and the extended blocks): the compatibility jamo that
     decomposes to them, else the one of the same name (the final KIYEOK becomes the letter
     KIYEOK); jamo clusters without a letter of their own get none;
  3. a character whose fullwidth (or halfwidth) form CP949 has in its place, as the WON SIGN;
  4. the compatibility decomposition (NFKC): ligatures, letterlike symbols, numbers in circles
     and with full stops, squared words, styled letters, spaces, halfwidth jamo; a character of it
     that CP949 lacks is replaced by its own substitute of the families above, and where one has
     none the character gets no substitute.

The repertoire is read from the MS-CP949 pairs that the modules compile
(encodings/cp949_pairs.inc) and the buffer limit from the engine's header, so neither is written
twice; the Unicode data is Python's unicodedata, whose version the output records.

    python3 tools/gen_translit_table.py [--chosen PATH] [--output PATH]
"""

import argparse
import os
import re
import sys
import unicodedata

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
CHOSEN = os.path.join(ROOT, "translit", "chosen_substitutes.txt")
CP949_TABLE = os.path.join(ROOT, "encodings", "cp949_pairs.inc")
ENGINE_HEADER = os.path.join(ROOT, "generic_iconv", "generic_iconv.h")
DEFAULT_OUTPUT = os.path.join(ROOT, "translit", "substitute_table.cpp")

JAMO_BLOCKS = [(0x1100, 0x11FF), (0xA960, 0xA97F), (0xD7B0, 0xD7FF)]
COMPAT_JAMO = (0x3131, 0x318E)


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def u(c):
    return f"U+{c:04X}"


def read_repertoire():
    """The characters MS-CP949 has: ASCII and the values of uhang_uni_tbl."""
    with open(CP949_TABLE, encoding="ascii") as f:
        values = {int(v, 16) for v in re.findall(r"CP949_PAIR\(0x[0-9A-F]{4}, 0x([0-9A-F]{4,})\)", f.read())}
    check(len(values) > 17000, f"{CP949_TABLE}: only {len(values)} values found")
    return values | set(range(0x80))


def read_max_units():
    """The room of the engine's transliteration buffer, in units."""
    with open(ENGINE_HEADER, encoding="ascii") as f:
        m = re.search(r"TRANSLIT_BUF_UNITS = (\d+);", f.read())
    check(m is not None, f"{ENGINE_HEADER}: no TRANSLIT_BUF_UNITS")
    return int(m.group(1))


TOKEN_RE = re.compile(r'U\+([0-9A-F]{4,6})|"([ -!#-\[\]-~]*)"')


def read_chosen(path):
    """{character: (substitute, where it was chosen)} from the file of choices."""
    chosen = {}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            text = line.strip()
            tokens = []
            pos = 0
            while pos < len(text) and text[pos] != "#":
                m = TOKEN_RE.match(text, pos)
                check(m is not None, f"{where}: cannot read {text[pos:]!r}")
                tokens.append(m)
                pos = m.end()
                while pos < len(text) and text[pos] == " ":
                    pos += 1
            if not tokens:
                continue
            check(tokens[0].group(1) is not None and len(tokens) >= 2,
                  f"{where}: a character and its substitute expected")
            source = int(tokens[0].group(1), 16)
            substitute = []
            for t in tokens[1:]:
                substitute += [int(t.group(1), 16)] if t.group(1) else [ord(c) for c in t.group(2)]
            check(source not in chosen, f"{where}: {u(source)} chosen twice")
            chosen[source] = (substitute, where)
    return chosen


def compatibility_jamo():
    """{conjoining jamo: compatibility jamo}."""
    by_decomposition = {}
    by_name = {}
    for c in range(COMPAT_JAMO[0], COMPAT_JAMO[1] + 1):
        by_decomposition[ord(unicodedata.normalize("NFKC", chr(c)))] = c
        name = unicodedata.name(chr(c))
        if name.startswith("HANGUL LETTER "):
            by_name[name[len("HANGUL LETTER "):]] = c
    jamo = {}
    for first, last in JAMO_BLOCKS:
        for c in range(first, last + 1):
            name = unicodedata.name(chr(c), "")
            letter = by_name.get(re.sub(r"^HANGUL (CHOSEONG|JUNGSEONG|JONGSEONG) ", "", name))
            if c in by_decomposition:
                check(letter in (None, by_decomposition[c]),
                      f"{u(c)} {name}: its name and its decomposition disagree")
                jamo[c] = by_decomposition[c]
            elif letter is not None:
                jamo[c] = letter
    return jamo


def fullwidth_forms(repertoire):
    """{character: its fullwidth or halfwidth form}, where CP949 has only the form."""
    forms = {}
    for f in sorted(repertoire):
        tag, *rest = unicodedata.decomposition(chr(f)).split() or [""]
        if tag in ("<wide>", "<narrow>") and len(rest) == 1:
            c = int(rest[0], 16)
            if c not in repertoire:
                forms[c] = f
    return forms


def derive(c, repertoire, chosen, jamo, forms):
    """The substitute of c and its family, or None; chosen substitutes serve only inside NFKC."""
    if c in jamo:
        return [jamo[c]], "jamo"
    if c in forms:
        return [forms[c]], "fullwidth form"
    nfkc = unicodedata.normalize("NFKC", chr(c))
    if nfkc == chr(c):
        return None
    substitute = []
    for x in map(ord, nfkc):
        if x in repertoire:
            substitute.append(x)
        elif x in chosen:
            substitute += chosen[x][0]
        elif x in jamo:
            substitute.append(jamo[x])
        elif x in forms:
            substitute.append(forms[x])
        else:
            return None
    return substitute, "NFKC"


def build_table(chosen_path):
    repertoire = read_repertoire()
    max_units = read_max_units()
    chosen = read_chosen(chosen_path)
    jamo = compatibility_jamo()
    forms = fullwidth_forms(repertoire)
    for source, (substitute, where) in chosen.items():
        check(source not in repertoire, f"{where}: MS-CP949 has {u(source)}")
        missing = [x for x in substitute if x not in repertoire]
        check(not missing, f"{where}: MS-CP949 lacks {', '.join(map(u, missing))}")
        check(len(substitute) <= max_units, f"{where}: more than {max_units} units")
        others = {k: v for k, v in chosen.items() if k != source}
        derived = derive(source, repertoire, others, jamo, forms)
        check(derived is None or derived[0] != substitute,
              f"{where}: the {derived and derived[1]} family gives {u(source)} this already")
    table = []
    for c in range(0x110000):
        category = unicodedata.category(chr(c))
        if c in repertoire or category in ("Cn", "Cs", "Co"):
            continue
        if c in chosen:
            entry = chosen[c][0], "chosen"
        else:
            entry = derive(c, repertoire, chosen, jamo, forms)
        if entry is not None and len(entry[0]) <= max_units:
            table.append((c, entry[0], entry[1]))
    for c, substitute, _ in table:
        check(0 not in substitute and all(x in repertoire for x in substitute),
              f"{u(c)}: its substitute leaves MS-CP949")
    return table


def literal(substitute):
    out = []
    for x in substitute:
        ch = chr(x)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 0x20 <= x < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\u{x:04X}")
    return 'u"' + "".join(out) + '"'


def render(table):
    lines = [
        "// Generated by tools/gen_translit_table.py; do not edit.",
        "// Sources: translit/chosen_substitutes.txt, the MS-CP949 table of",
        "// encodings/cp949_pairs.inc and the Unicode Character Database "
        f"{unicodedata.unidata_version} (Python's unicodedata).",
        "// Regenerate from the repository root: python3 tools/gen_translit_table.py",
        '#include "translit/substitute_table.h"',
        "",
        "// {character, substitute}, strictly ascending by character; the comment names the",
        "// character and the family of its substitute.",
        "// clang-format off",
        f"constexpr substitute SUBSTITUTES[{len(table)}] = {{",
    ]
    for c, substitute, family in table:
        lines.append(f"    {{0x{c:04X}, {literal(substitute)}}}, "
                     f"// {unicodedata.name(chr(c))} ({family})")
    lines += [
        "};",
        "// clang-format on",
        "",
        "const size_t SUBSTITUTE_COUNT = sizeof SUBSTITUTES / sizeof SUBSTITUTES[0];",
        "static_assert(strictly_ascending(SUBSTITUTES));",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chosen", default=CHOSEN)
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    args = parser.parse_args()
    try:
        table = build_table(args.chosen)
    except OSError as e:
        print(f"gen_translit_table: {e}", file=sys.stderr)
        return 2
    except CheckFailed as e:
        print(f"gen_translit_table: CHECK FAILED: {e}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write(render(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
