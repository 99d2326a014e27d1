'use strict';
// Input of some megabytes is decoded in pieces on several threads: the text, the replacements
// and the errors must be those of one conversion of the whole.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { TextDecoder, decode, encode } = require('..');

const koreanLines = fs.readFileSync(path.join(__dirname, '../../../tests/support/korean_lines.txt'), 'utf8');
const hex = s => Buffer.from(s.replace(/ /g, ''), 'hex');

// Lines of Korean text, some with illegal input: at their start, before a line feed, and a
// lead byte alone before ASCII, which a cut after that ASCII byte must not split from it.
const flaws = ['A2E6', '80', 'FF', '81 0A', 'C7 41', 'B0A1 8180'].map(hex);
const lines = [];
for (let i = 0; lines.length < 40000; i++)
  for (const line of koreanLines.split('\n'))
    lines.push(Buffer.concat([i % 7 === 0 ? flaws[lines.length % flaws.length] : Buffer.alloc(0), encode(line + '\n')]));
const bytes = Buffer.concat(lines);

test('a large input with illegal input gives, under each errors option, what its lines give one by one', () => {
  assert.ok(bytes.length > 2e6);
  for (const errors of ['replace', 'ignore', 'hex'])
    assert.strictEqual(decode(bytes, { errors }), lines.map(line => decode(line, { errors })).join(''), errors);
});

test('a large input without a byte below 0x80 for more than a piece, and valid text around it', () => {
  const hangul = '가나다라마바사아자차카타파하똠방각'.repeat(40000);
  const text = koreanLines.repeat(300) + hangul + koreanLines.repeat(300) + hangul;
  assert.strictEqual(decode(encode(text)), text);
  // Characters that V8 keeps in one byte each.
  const ascii = 'The quick brown fox.\n'.repeat(100000);
  assert.strictEqual(decode(Buffer.from(ascii)), ascii);
});

test('fatal reports the first illegal input of a large input, and a lead byte that ends it', () => {
  const clean = encode(koreanLines.repeat(700));
  const at = clean.lastIndexOf(0x0a, clean.length - 1000) + 1;
  // Illegal input far into the input, and a second one later that must not be reported.
  const broken = Buffer.concat([clean.subarray(0, at), hex('A2E6'), clean.subarray(at, at + 500), hex('80'), clean.subarray(at + 500)]);
  assert.throws(() => decode(broken), { code: 'ERR_ENCODING_INVALID_ENCODED_DATA', offset: at });
  assert.throws(() => decode(Buffer.concat([clean, hex('B0')])), { offset: clean.length });
  // With stream: true the lead byte waits for the next chunk.
  const decoder = new TextDecoder('MS-CP949', { fatal: true });
  const text = decoder.decode(Buffer.concat([clean, hex('B0')]), { stream: true }) + decoder.decode(hex('A1'));
  assert.strictEqual(text, koreanLines.repeat(700) + '가');
});
