'use strict';
// Decode and encode speed on real Korean text (tests/support/korean_lines.txt repeated to some
// 4 MB of CP949) against iconv-lite, and Node's own TextDecoder('euc-kr') for decode. The goal:
// decode at 3 times iconv-lite's speed or more. Usage: node bench/decode.js [seconds per case]
const fs = require('node:fs');
const path = require('node:path');
const iconvLite = require('iconv-lite');
const icv = require('..');

const seconds = Number(process.argv[2] ?? 1);
const lines = fs.readFileSync(path.join(__dirname, '../../../tests/support/korean_lines.txt'), 'utf8');
const text = lines.repeat(Math.ceil(4e6 / Buffer.byteLength(lines)));
const bytes = icv.encode(text);

// The best MB/s of the input over runs for `seconds`, after checking that `run` is right.
function measure(run, check, size) {
  check(run());
  let best = Infinity;
  for (const end = Date.now() + seconds * 1000; Date.now() < end;) {
    // CPU time, which a machine busy with other work disturbs less than the clock.
    const start = process.cpuUsage();
    run();
    const spent = process.cpuUsage(start);
    best = Math.min(best, (spent.user + spent.system) / 1e6);
  }
  return size / best / 1e6;
}

const sameText = out => { if (out !== text) throw new Error('wrong text'); };
const sameBytes = out => { if (!bytes.equals(out)) throw new Error('wrong bytes'); };
const nodeDecoder = new TextDecoder('euc-kr');
const rows = [
  ['decode', 'icv-cp949', measure(() => icv.decode(bytes), sameText, bytes.length)],
  ['decode', 'iconv-lite', measure(() => iconvLite.decode(bytes, 'cp949'), sameText, bytes.length)],
  // Wrong on some characters (see the README), but not on this text.
  ['decode', "TextDecoder('euc-kr')", measure(() => nodeDecoder.decode(bytes), () => {}, bytes.length)],
  ['encode', 'icv-cp949', measure(() => icv.encode(text), sameBytes, bytes.length)],
  ['encode', 'iconv-lite', measure(() => iconvLite.encode(text, 'cp949'), sameBytes, bytes.length)],
];
console.log(`${(bytes.length / 1e6).toFixed(1)} MB of CP949, Node ${process.version}; MB/s of CP949:`);
for (const [what, who, speed] of rows) {
  const peer = rows.find(r => r[0] === what && r[1] === 'iconv-lite')[2];
  console.log(`${what}  ${who.padEnd(22)} ${speed.toFixed(0).padStart(6)}  ${(speed / peer).toFixed(2)}x iconv-lite`);
}
