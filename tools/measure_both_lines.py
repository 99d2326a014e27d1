#!/usr/bin/env python3
"""Measures rules for lines that are valid both as UTF-8 and as CP949.

Reads the Korean message catalogues (/usr/share/locale/ko/LC_MESSAGES/*.mo), one message a line,
writes each line in UTF-8 and in CP949 (Python's codecs), and for the lines of each form that
the other encoding also reads whole, counts how often each rule takes them as the wrong one:

  utf-8   every such line is UTF-8
  hangul  the reading with more Hangul syllables; a tie goes to UTF-8
  common  CP949 when the CP949 reading holds more KS X 1001 syllables (rows 0xB0..0xC8) than the
          UTF-8 reading holds syllables, else UTF-8 (the rule of icvconv -f auto)
"""
import glob
import gettext
import sys


def messages():
    for path in sorted(glob.glob('/usr/share/locale/ko/LC_MESSAGES/*.mo')):
        try:
            with open(path, 'rb') as f:
                catalog = gettext.GNUTranslations(f)
        except (OSError, UnicodeDecodeError):
            continue
        for key, text in catalog._catalog.items():
            if key != '' and isinstance(text, str):
                yield text.replace('\n', ' ')


def reads(data, codec):
    try:
        return data.decode(codec)
    except UnicodeDecodeError:
        return None


def syllables(text):
    return sum(1 for ch in text if 0xAC00 <= ord(ch) <= 0xD7A3)


def common_syllables(cp949):
    count, i = 0, 0
    while i < len(cp949):
        if cp949[i] < 0x80:
            i += 1
            continue
        count += 0xB0 <= cp949[i] <= 0xC8 and cp949[i + 1] >= 0xA1
        i += 2
    return count


RULES = {
    'utf-8': lambda data: False,
    'hangul': lambda data: syllables(data.decode('cp949')) > syllables(data.decode('utf-8')),
    'common': lambda data: common_syllables(data) > syllables(data.decode('utf-8')),
}


def main():
    ambiguous = {'utf-8': 0, 'cp949': 0}
    wrong = {rule: {'utf-8': 0, 'cp949': 0} for rule in RULES}
    lines = 0
    for text in messages():
        if all(ord(ch) < 0x80 for ch in text):
            continue
        lines += 1
        forms = {'utf-8': text.encode('utf-8')}
        try:
            forms['cp949'] = text.encode('cp949')
        except UnicodeEncodeError:
            pass
        for source, data in forms.items():
            other = 'cp949' if source == 'utf-8' else 'utf-8'
            if reads(data, other) is None:
                continue
            ambiguous[source] += 1
            for rule, takes_cp949 in RULES.items():
                wrong[rule][source] += takes_cp949(data) != (source == 'cp949')
    if lines == 0:
        sys.exit('no Korean message catalogues')
    print(f'{lines} lines with non-ASCII text; valid in both: {ambiguous["utf-8"]} of the UTF-8 '
          f'lines, {ambiguous["cp949"]} of the CP949 lines')
    for rule, counts in wrong.items():
        print(f'{rule:7} takes {counts["utf-8"]} UTF-8 and {counts["cp949"]} CP949 lines wrongly')


if __name__ == '__main__':
    main()
