'use strict';
// decode() and encode(), and the conversions that the TextDecoder and the streams keep open.
const native = require('./native');
const { lookup } = require('./modules');

// The native codes of the errors options; decode takes all four, encode the first three.
const ERRORS = { fatal: 0, replace: 1, ignore: 2, hex: 3 };
// Flags of the module's flags word that encode uses.
const NON_ID_DROP = 0x0800;
const ILLEGAL_FROM_HEX = 0x0400;

function errorsCode(errors, allowed) {
  if (!allowed.includes(errors)) {
    const err = new TypeError(`errors must be one of ${allowed.map(e => `'${e}'`).join(', ')}; got ${String(errors)}`);
    err.code = 'ERR_INVALID_ARG_VALUE';
    throw err;
  }
  return ERRORS[errors];
}

function toBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (input instanceof ArrayBuffer || input instanceof SharedArrayBuffer) return new Uint8Array(input);
  const err = new TypeError('the input must be a Buffer, a TypedArray, a DataView or an ArrayBuffer');
  err.code = 'ERR_INVALID_ARG_TYPE';
  throw err;
}

// An open conversion from `encoding` to UTF-8; errors: 'fatal', 'replace', 'ignore' or 'hex'.
function openDecoder(encoding = 'MS-CP949', errors = 'fatal') {
  const code = errorsCode(errors, ['fatal', 'replace', 'ignore', 'hex']);
  const { name, path } = lookup(encoding, 'decoder');
  return new native.Conversion(path, name, code, 0);
}

// An open conversion from UTF-8 to `encoding`; errors: 'fatal', 'replace' or 'ignore'.
function openEncoder(encoding = 'MS-CP949', errors = 'fatal', fromHex = false) {
  const code = errorsCode(errors, ['fatal', 'replace', 'ignore']);
  const { name, path } = lookup(encoding, 'encoder');
  const flags = (errors === 'ignore' ? NON_ID_DROP : 0) | (fromHex ? ILLEGAL_FROM_HEX : 0);
  return new native.Conversion(path, name, code, flags);
}

function once(conversion, run) {
  try {
    return run(conversion);
  } finally {
    conversion.close();
  }
}

// The text of `input`; errors 'fatal' (the default) throws a TypeError whose `offset` is the
// byte where the illegal or incomplete input starts.
function decode(input, { encoding, errors } = {}) {
  const bytes = toBytes(input);
  return once(openDecoder(encoding, errors), c => c.decode(bytes, true));
}

// The bytes of `text`; errors 'fatal' (the default) throws a TypeError whose `index` is that of
// the first character the encoding lacks; fromHex turns the "IL--XX" forms that decode's 'hex'
// wrote back into their bytes.
function encode(text, { encoding, errors, fromHex } = {}) {
  return once(openEncoder(encoding, errors, fromHex), c => c.encode(String(text), true));
}

module.exports = { decode, encode, openDecoder, openEncoder, toBytes };
