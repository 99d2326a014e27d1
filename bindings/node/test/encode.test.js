'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const iconvLite = require('iconv-lite');
const { decode, encode } = require('..');

const koreanLines = fs.readFileSync(path.join(__dirname, '../../../tests/support/korean_lines.txt'), 'utf8');

test('encode writes CP949 and agrees with the WHATWG table on real Korean text', () => {
  assert.deepStrictEqual(encode('가A\0'), Buffer.from([0xb0, 0xa1, 0x41, 0]));
  assert.deepStrictEqual(encode('\uAC02\uF700'), Buffer.from([0x81, 0x41, 0xc9, 0xa1]));
  assert.deepStrictEqual(encode(koreanLines), iconvLite.encode(koreanLines, 'cp949'));
  assert.strictEqual(decode(encode(koreanLines)), koreanLines);
});

test('characters that MS-CP949 lacks under each errors option', () => {
  // text, replace, ignore, the index that fatal reports (in UTF-16 units, as String's)
  const cases = [
    ['a€b', 'a?b', 'ab', 1],
    ['😀x€', '?x?', 'x', 0],
    ['가😀', '\xb0\xa1?', '\xb0\xa1', 1],
    ['xy😀€', 'xy??', 'xy', 2],
    // A lone surrogate, which no encoding can take.
    ['a\uD800b', 'a?b', 'ab', 1],
    // A leading consonant that no vowel follows: held for one, and lacking once it is let go,
    // by the next character or by the end.
    ['a\u1100b', 'a?b', 'ab', 1],
    ['a\u1100', 'a?', 'a', 1],
    ['\u1100\u1161\u1100', '\xb0\xa1?', '\xb0\xa1', 2],
    ['\u1100\u1100\u1161', '?\xb0\xa1', '\xb0\xa1', 0],
    ['\u1100\u20ac', '??', '', 0],
  ];
  for (const [text, replace, ignore, index] of cases) {
    assert.deepStrictEqual(encode(text, { errors: 'replace' }), Buffer.from(replace, 'latin1'), text);
    assert.deepStrictEqual(encode(text, { errors: 'ignore' }), Buffer.from(ignore, 'latin1'), text);
    assert.throws(() => encode(text), { name: 'TypeError', code: 'ERR_ENCODING_UNMAPPABLE_CHARACTER', index }, text);
  }
  assert.throws(() => encode('x', { errors: 'hex' }), { code: 'ERR_INVALID_ARG_VALUE' });
});

test('the hex forms give any bytes back: decode with errors hex, encode with fromHex', () => {
  let seed = 26;
  const random = Buffer.alloc(20000, 0).map(() => (seed = (seed * 1103515245 + 12345) % 2 ** 31) >> 23);
  for (const bytes of [random, Buffer.from([0x41, 0xa2, 0xe6, 0x81, 0x0a, 0x80, 0xff, 0xb0])]) {
    const text = decode(bytes, { errors: 'hex' });
    assert.deepStrictEqual(encode(text, { fromHex: true }), bytes);
  }
  // Without fromHex a hex form is text.
  assert.deepStrictEqual(encode('IL--A2'), Buffer.from('IL--A2'));
  // A hex form cut short stays text.
  assert.deepStrictEqual(encode('IL--A', { fromHex: true }), Buffer.from('IL--A'));
});
