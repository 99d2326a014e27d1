'use strict';
const test = require('node:test');
const assert = require('node:assert');
const iconvLite = require('iconv-lite');
const { decode } = require('..');

const hex = s => Buffer.from(s.replace(/ /g, ''), 'hex');
const codes = s => [...s].map(c => c.codePointAt(0).toString(16).toUpperCase());

test('the cases where Node\'s own TextDecoder(\'euc-kr\') is wrong', () => {
  for (const [bytes, text] of [
    ['8141', '\uAC02'], // an extended syllable, not U+0081 "A"
    ['C652', '\uD7A3'], // the last extended syllable, not U+FFFD "R"
    ['C9A1', '\uF700'], // the user-defined rows C9 and FE: U+F700.., not U+E000..
    ['FEFE', '\uF7BB'],
    ['B0A1 41', '가A'],
  ])
    assert.strictEqual(decode(hex(bytes)), text, bytes);
  // A2E6 (the euro in WHATWG's table) has no mapping in MS-CP949.
  assert.throws(() => decode(hex('A2E6')), { code: 'ERR_ENCODING_INVALID_ENCODED_DATA', offset: 0 });
});

test('against the WHATWG table (iconv-lite\'s cp949): equal but for the euro, the registered sign and the user-defined rows', () => {
  const differ = [];
  for (let lead = 0x81; lead <= 0xfe; lead++) {
    for (let trail = 0x41; trail <= 0xfe; trail++) {
      const bytes = Buffer.from([lead, trail]);
      const ours = decode(bytes, { errors: 'replace' });
      const whatwg = iconvLite.decode(bytes, 'cp949');
      // Both decoders reject the pair: they may split it differently into replacements.
      if (ours !== whatwg && !(ours.startsWith('\uFFFD') && whatwg.startsWith('\uFFFD'))) differ.push(bytes.toString('hex'));
    }
  }
  const expected = ['a2e6', 'a2e7'];
  for (const lead of [0xc9, 0xfe]) for (let trail = 0xa1; trail <= 0xfe; trail++) expected.push(Buffer.from([lead, trail]).toString('hex'));
  assert.deepStrictEqual(differ, expected);
});

test('every character in one input at every alignment: the UTF-16 is written many characters a step', () => {
  // One-, two- and three-byte forms of UTF-8 mixed, each starting at every place of a step.
  const parts = [];
  const text = [];
  for (let lead = 0x81; lead <= 0xfe; lead++) {
    for (let trail = 0x41; trail <= 0xfe; trail++) {
      const bytes = Buffer.from([lead, trail]);
      const one = decode(bytes, { errors: 'replace' });
      if (one.includes('\uFFFD')) continue;
      // Three characters of four followed by one of ASCII.
      const after = ' .,'.charAt(text.length % 4);
      parts.push(bytes, Buffer.from(after));
      text.push(one + after);
    }
  }
  const joined = Buffer.concat(parts);
  for (let shift = 0; shift <= 16; shift++)
    assert.strictEqual(decode(Buffer.concat([Buffer.alloc(shift, 'a'), joined])), 'a'.repeat(shift) + text.join(''), `shift ${shift}`);
});

test('illegal and incomplete input under each errors option', () => {
  // bytes, replace, ignore, hex, the offset that fatal reports
  const cases = [
    ['41 A2E6 42', 'A\uFFFDB', 'AB', 'AIL--A2IL--E6B', 1],
    // A stray lead byte before ASCII is one byte: the line feed after it is kept.
    ['81 0A 41', '\uFFFD\nA', '\nA', 'IL--81\nA', 0],
    ['C7 41', '\uFFFDA', 'A', 'IL--C7A', 0],
    // 0x80 and 0xFF begin no character: the byte after them starts the next one.
    ['80 B0A1', '\uFFFD가', '가', 'IL--80가', 0],
    ['FF A1A1', '\uFFFD\u3000', '\u3000', 'IL--FF\u3000', 0],
    ['B0A1 8180', '가\uFFFD', '가', '가IL--81IL--80', 2],
    // A lead byte that ends the input.
    ['41 B0', 'A\uFFFD', 'A', 'AIL--B0', 1],
    ['FF', '\uFFFD', '', 'IL--FF', 0],
    ['', '', '', '', null],
  ];
  for (const [bytes, replace, ignore, hexForm, offset] of cases) {
    const input = hex(bytes);
    assert.strictEqual(decode(input, { errors: 'replace' }), replace, bytes);
    assert.strictEqual(decode(input, { errors: 'ignore' }), ignore, bytes);
    assert.strictEqual(decode(input, { errors: 'hex' }), hexForm, bytes);
    if (offset === null) assert.strictEqual(decode(input), replace);
    else assert.throws(() => decode(input), { name: 'TypeError', code: 'ERR_ENCODING_INVALID_ENCODED_DATA', offset }, bytes);
  }
});

test('a NUL is a character', () => {
  assert.deepStrictEqual(codes(decode(hex('00 B0A1 00'))), ['0', 'AC00', '0']);
});

test('every kind of byte input', () => {
  const bytes = hex('00 B0A1 41');
  for (const input of [bytes, new Uint8Array(bytes), bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + 4),
    new DataView(bytes.buffer, bytes.byteOffset, 4), hex('FFFF 00 B0A1 41').subarray(2)])
    assert.strictEqual(decode(input), '\0가A');
  assert.throws(() => decode('B0A1'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => decode(bytes, { errors: 'strict' }), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => decode(bytes, { encoding: 'EUC-KR' }), { name: 'RangeError', code: 'ERR_ENCODING_NOT_SUPPORTED' });
  assert.strictEqual(decode(bytes, { encoding: 'ms-cp949' }), '\0가A');
});
