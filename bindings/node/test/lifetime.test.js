'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { decode, encode, openConversions, DecodeStream, EncodeStream } = require('..');

test('every conversion opened is closed: 100,000 streams opened and destroyed', () => {
  const before = openConversions();
  for (let i = 0; i < 50000; i++) {
    const streams = [new DecodeStream(), new EncodeStream()];
    assert.strictEqual(openConversions(), before + 2);
    for (const stream of streams) stream.destroy();
  }
  assert.strictEqual(openConversions(), before);
});

test('decode and encode keep no more than one idle conversion each, errors or not', () => {
  const bytes = Buffer.from([0xb0, 0xa1]);
  decode(bytes);
  encode('가');
  const idle = openConversions();
  for (let i = 0; i < 100000; i++) {
    decode(bytes);
    encode('가');
    if (i % 100 === 0) {
      assert.throws(() => decode(Buffer.from([0xa2, 0xe6])));
      assert.throws(() => encode('€'));
    }
  }
  assert.strictEqual(openConversions(), idle);
});
