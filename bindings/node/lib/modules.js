'use strict';
// Where the pair modules are and which encodings they give: "<X>%UTF-8.so" decodes X,
// "UTF-8%<X>.so" encodes it. The directory is "iconv" beside this package when there is one (a
// package that carries its modules), else the one that pkg-config named when the addon was built.
// Modules are code that runs in this process: like icvconv, only a directory and files that none
// but their owner (root or the user running node) may write are used.
const fs = require('node:fs');
const path = require('node:path');
const native = require('./native');

const besidePackage = path.join(__dirname, '..', 'iconv');
const moduleDir = fs.existsSync(besidePackage) ? besidePackage : native.moduleDir;

function checkTrusted(file) {
  const st = fs.statSync(file);
  const uid = process.getuid ? process.getuid() : 0;
  const what = st.isDirectory() ? 'module directory' : 'module';
  if (st.uid !== 0 && st.uid !== uid)
    throw new Error(`${what} ${file} belongs to user ${st.uid}, neither root nor the user running node`);
  if (st.mode & 0o022)
    throw new Error(`${what} ${file} can be written by ${st.mode & 0o002 ? 'anyone' : 'its group'}: ` +
                    `make it writable by its owner alone (chmod go-w ${file})`);
}

let found;
// name (upper case) -> { name, decoder: path or undefined, encoder: path or undefined }
function table() {
  if (found) return found;
  found = new Map();
  let files = [];
  try {
    files = fs.readdirSync(moduleDir);
  } catch {
    // No directory: no encodings, which encodings() shows and every lookup reports.
  }
  for (const file of files) {
    const m = /^(?:(.+)%UTF-8|UTF-8%(.+))\.so$/.exec(file);
    if (!m || (m[1] ?? m[2]) === 'UTF-8') continue;
    const name = m[1] ?? m[2];
    const entry = found.get(name.toUpperCase()) ?? { name };
    entry[m[1] ? 'decoder' : 'encoder'] = path.join(moduleDir, file);
    found.set(name.toUpperCase(), entry);
  }
  return found;
}

// The encodings found, each with the directions that its modules give.
function encodings() {
  return [...table().values()].map(e => ({ name: e.name, decode: !!e.decoder, encode: !!e.encoder }));
}

// The module that converts `label` (any case) in `direction` ('decoder' or 'encoder'), checked.
function lookup(label, direction) {
  const entry = table().get(String(label).trim().toUpperCase());
  if (!entry || !entry[direction]) {
    const err = new RangeError(`The "${label}" encoding is not supported for ${direction === 'decoder' ? 'decoding' : 'encoding'} ` +
                               `(found in ${moduleDir}: ${encodings().map(e => e.name).join(', ') || 'none'})`);
    err.code = 'ERR_ENCODING_NOT_SUPPORTED';
    throw err;
  }
  // Checked once, before the module is first loaded: it stays loaded.
  const checked = `${direction}Checked`;
  if (!entry[checked]) {
    checkTrusted(moduleDir);
    checkTrusted(entry[direction]);
    entry[checked] = true;
  }
  return { name: entry.name, path: entry[direction] };
}

module.exports = { moduleDir, encodings, lookup };
