'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { TextDecoder, encode, decode } = require('..');

const koreanLines = fs.readFileSync(path.join(__dirname, '../../../tests/support/korean_lines.txt'), 'utf8');

test('the TextDecoder interface', () => {
  const decoder = new TextDecoder();
  assert.strictEqual(decoder.encoding, 'ms-cp949');
  assert.strictEqual(decoder.fatal, false);
  assert.strictEqual(decoder.ignoreBOM, false);
  assert.strictEqual(new TextDecoder('MS-cp949', { fatal: true }).fatal, true);
  assert.strictEqual(decoder.decode(), '');
  assert.strictEqual(decoder.decode(Buffer.from([0xb0, 0xa1, 0xa2, 0xe6])), '가\uFFFD');
  assert.throws(() => new TextDecoder('euc-kr'), { name: 'RangeError', code: 'ERR_ENCODING_NOT_SUPPORTED' });
});

test('stream: true gives the one-shot result at every split, and holds a lead byte across calls', () => {
  const bytes = Buffer.concat([encode(koreanLines.slice(0, 200)), Buffer.from([0xa2, 0xe6, 0x81, 0x0a, 0x80, 0xb0])]);
  const whole = decode(bytes, { errors: 'replace' });
  const decoder = new TextDecoder();
  for (let i = 0; i <= bytes.length; i++) {
    const text = decoder.decode(bytes.subarray(0, i), { stream: true }) + decoder.decode(bytes.subarray(i));
    assert.strictEqual(text, whole, `split at ${i}`);
  }
  // Byte by byte.
  let text = '';
  for (const b of bytes) text += decoder.decode(Uint8Array.of(b), { stream: true });
  assert.strictEqual(text + decoder.decode(), whole);
});

test('fatal reports the offset in the stream, and the next call starts a new stream', () => {
  const decoder = new TextDecoder('MS-CP949', { fatal: true });
  assert.strictEqual(decoder.decode(Buffer.from([0x41, 0xb0]), { stream: true }), 'A');
  assert.throws(() => decoder.decode(Buffer.from([0xa1, 0x42, 0xa2, 0xe6]), { stream: true }), { offset: 4 });
  // A lead byte pending at the end of the stream is incomplete input.
  assert.throws(() => decoder.decode(Buffer.from([0x42, 0xb0]), { stream: true }) + decoder.decode(), { offset: 1 });
  assert.strictEqual(decoder.decode(Buffer.from([0xb0, 0xa1])), '가');
});
