'use strict';
// Decode and encode speed on real Korean text (tests/support/korean_lines.txt: its first line, the
// file repeated to some 64 KB, and to some 4 MB of CP949) against iconv-lite, and Node's own
// TextDecoder('euc-kr') for decode. The goal: decode at 3 times iconv-lite's speed or more.
// Each repetition times every contestant once, in turn and in a rotating order, so that a
// machine busy with other work slows them alike; the table gives the median MB/s of CP949 by
// the clock, with the lowest and highest, and by the CPU time of all the process's threads.
// Usage: node bench/decode.js [repetitions]
const fs = require('node:fs');
const path = require('node:path');
const iconvLite = require('iconv-lite');
const icv = require('..');

const repetitions = Number(process.argv[2] ?? 15);
const lines = fs.readFileSync(path.join(__dirname, '../../../tests/support/korean_lines.txt'), 'utf8');
const sizes = [
  ['small', lines.slice(0, lines.indexOf('\n') + 1)],
  ['medium', lines.repeat(Math.ceil(64e3 / Buffer.byteLength(lines)))],
  ['large', lines.repeat(Math.ceil(4e6 / Buffer.byteLength(lines)))],
];

// About this long a batch: long enough for the clock, short enough to interleave often.
const BATCH_SECONDS = 0.05;

function calls(run) {
  let n = 1;
  for (;;) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < n; i++) run();
    const spent = Number(process.hrtime.bigint() - start) / 1e9;
    if (spent >= BATCH_SECONDS / 4) return Math.max(1, Math.round(n * BATCH_SECONDS / spent));
    n *= 4;
  }
}

const median = values => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function contestants(text, bytes) {
  const nodeDecoder = new TextDecoder('euc-kr');
  const sameText = out => out === text;
  const sameBytes = out => bytes.equals(out);
  return [
    ['decode', 'icv-cp949', () => icv.decode(bytes), sameText],
    ['decode', 'iconv-lite', () => iconvLite.decode(bytes, 'cp949'), sameText],
    // Wrong on the extended syllables (see the README), which this text has: not checked.
    ['decode', "TextDecoder('euc-kr')", () => nodeDecoder.decode(bytes), () => true],
    ['encode', 'icv-cp949', () => icv.encode(text), sameBytes],
    ['encode', 'iconv-lite', () => iconvLite.encode(text, 'cp949'), sameBytes],
  ];
}

console.log(`Node ${process.version}, ${repetitions} repetitions; MB/s of CP949 (median, lowest–highest, by CPU time)`);
for (const [size, text] of sizes) {
  const bytes = icv.encode(text);
  const cases = contestants(text, bytes).map(([what, who, run, right]) => {
    if (!right(run())) throw new Error(`${what} by ${who}: wrong result`);
    return { what, who, run, n: calls(run), clock: [], cpu: [] };
  });
  for (let r = 0; r < repetitions; r++) {
    for (let k = 0; k < cases.length; k++) {
      const c = cases[(k + r) % cases.length];
      const cpuStart = process.cpuUsage();
      const start = process.hrtime.bigint();
      for (let i = 0; i < c.n; i++) c.run();
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      const cpu = process.cpuUsage(cpuStart);
      const mb = bytes.length * c.n / 1e6;
      c.clock.push(mb / seconds);
      c.cpu.push(mb / ((cpu.user + cpu.system) / 1e6));
    }
  }
  console.log(`\n${size}: ${bytes.length.toLocaleString('en')} bytes`);
  for (const c of cases) {
    const peer = cases.find(p => p.what === c.what && p.who === 'iconv-lite');
    const ratio = median(c.clock) / median(peer.clock);
    const fixed = v => v.toFixed(v < 10 ? 1 : 0);
    console.log(`  ${c.what}  ${c.who.padEnd(22)} ${fixed(median(c.clock)).padStart(6)}  ` +
                `${`${fixed(Math.min(...c.clock))}–${fixed(Math.max(...c.clock))}`.padEnd(12)}` +
                ` cpu ${fixed(median(c.cpu)).padStart(6)}  ${ratio.toFixed(2)}x iconv-lite`);
  }
}
