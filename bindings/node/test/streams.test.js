'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Readable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { DecodeStream, EncodeStream, encode } = require('..');

const koreanLines = fs.readFileSync(path.join(__dirname, '../../../tests/support/korean_lines.txt'), 'utf8');

async function collect(stream) {
  const parts = [];
  for await (const part of stream) parts.push(Buffer.from(part));
  return Buffer.concat(parts);
}

test('a file through DecodeStream and back through EncodeStream, in chunks that split characters', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'icv-node-'));
  try {
    const cp949 = path.join(dir, 'in.txt');
    const utf8 = path.join(dir, 'out.txt');
    fs.writeFileSync(cp949, encode(koreanLines.repeat(3)));
    await pipeline(fs.createReadStream(cp949, { highWaterMark: 7 }), new DecodeStream(), fs.createWriteStream(utf8));
    assert.strictEqual(fs.readFileSync(utf8, 'utf8'), koreanLines.repeat(3));
    // UTF-8 bytes split inside characters, and strings split inside a surrogate pair.
    const back = await collect(fs.createReadStream(utf8, { highWaterMark: 5 }).pipe(new EncodeStream()));
    assert.deepStrictEqual(back, fs.readFileSync(cp949));
    const pairs = await collect(Readable.from(['가\uD83D', '\uDE00나'], { objectMode: true }).pipe(new EncodeStream({ errors: 'replace' })));
    assert.deepStrictEqual(pairs, Buffer.from([0xb0, 0xa1, 0x3f, 0xb3, 0xaa]));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the streams report illegal input as an error, and take the errors options', async () => {
  const chunks = () => Readable.from([Buffer.from([0x41, 0xb0]), Buffer.from([0xa1, 0xa2]), Buffer.from([0xe6, 0xb0])]);
  await assert.rejects(collect(chunks().pipe(new DecodeStream())), { code: 'ERR_ENCODING_INVALID_ENCODED_DATA', offset: 3 });
  assert.strictEqual((await collect(chunks().pipe(new DecodeStream({ errors: 'replace' })))).toString(), 'A가\uFFFD\uFFFD');
  await assert.rejects(collect(Readable.from(['ab', 'c€']).pipe(new EncodeStream())), { index: 3 });
  // A leading consonant that ended a chunk is held, and is named when the next chunk or the end
  // finds it lacking.
  for (const parts of [['aᄀ', 'b'], ['aᄀ'], ['aᄀ', '']]) {
    await assert.rejects(collect(Readable.from(parts).pipe(new EncodeStream())), { index: 1, message: /U\+1100/ }, parts.join('|'));
  }
});
