'use strict';
// decode() and encode(), and the conversions that the TextDecoder and the streams keep open.
const native = require('./native');
const { lookup } = require('./modules');

// The native codes of the errors options; decode takes all four, encode the first three.
const ERRORS = { fatal: 0, replace: 1, ignore: 2, hex: 3 };
// The module's flags word (icv_module.h): the policies of the errors options.
const INVALID_REPLACE = 0x0002;
const ILLEGAL_DROP = 0x0100;
const ILLEGAL_TO_HEX = 0x0200;
const ILLEGAL_FROM_HEX = 0x0400;
const NON_ID_DROP = 0x0800;
const DECODE_FLAGS = [0, INVALID_REPLACE, ILLEGAL_DROP, ILLEGAL_TO_HEX];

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

// What a conversion is opened with: the module's path and the encoding's name, the errors code
// and the flags word; and `spare`, where decode() and encode() keep their idle conversion of
// these options (shared by the options that differ only in how the encoding is spelt).
const spares = new Map();
function options(args) {
  const key = args.join(' ');
  if (!spares.has(key)) spares.set(key, { conversion: null });
  return { args, spare: spares.get(key) };
}

function decoderOptions(encoding = 'MS-CP949', errors = 'fatal') {
  const code = errorsCode(errors, ['fatal', 'replace', 'ignore', 'hex']);
  const { name, path } = lookup(encoding, 'decoder');
  return options([path, name, code, DECODE_FLAGS[code]]);
}

function encoderOptions(encoding = 'MS-CP949', errors = 'fatal', fromHex = false) {
  const code = errorsCode(errors, ['fatal', 'replace', 'ignore']);
  const { name, path } = lookup(encoding, 'encoder');
  const flags = (errors === 'ignore' ? NON_ID_DROP : 0) | (fromHex ? ILLEGAL_FROM_HEX : 0);
  return options([path, name, code, flags]);
}

// An open conversion from `encoding` to UTF-8; errors: 'fatal', 'replace', 'ignore' or 'hex'.
const openDecoder = (encoding, errors) => new native.Conversion(...decoderOptions(encoding, errors).args);
// An open conversion from UTF-8 to `encoding`; errors: 'fatal', 'replace' or 'ignore'.
const openEncoder = (encoding, errors, fromHex) =>
  new native.Conversion(...encoderOptions(encoding, errors, fromHex).args);

// The options of the calls, as given (strings, booleans or absent), found once: a short input
// costs less to convert than to look its options up. Cleared when it grows past a few spellings.
let resolved = new Map();
let resolvedCount = 0;
const plain = v => v === undefined || typeof v === 'string' || typeof v === 'boolean';
function resolve(find, a, b, c) {
  if (!plain(a) || !plain(b) || !plain(c)) return find(a, b, c);
  const found = resolved.get(find)?.get(a)?.get(b)?.get(c);
  if (found !== undefined) return found;
  const options = find(a, b, c);
  if (++resolvedCount > 64) {
    resolved = new Map();
    resolvedCount = 1;
  }
  let level = resolved;
  for (const key of [find, a, b]) {
    if (!level.has(key)) level.set(key, new Map());
    level = level.get(key);
  }
  level.set(c, options);
  return options;
}

// decode() and encode() reuse their conversions: one idle conversion is kept for each module
// and options, since a call leaves it in its initial state (after an error too, which resets
// it). That spares an open per call, and keeps the module's transliteration library loaded
// between calls, which makes the opens of the streams and decoders cheap.
function once({ args, spare }, run) {
  const conversion = spare.conversion ?? new native.Conversion(...args);
  spare.conversion = null;
  let reusable = false;
  try {
    const result = run(conversion);
    reusable = true;
    return result;
  } catch (err) {
    reusable = err instanceof TypeError && /^ERR_ENCODING_/.test(err.code);
    throw err;
  } finally {
    if (reusable && spare.conversion === null) spare.conversion = conversion;
    else conversion.close();
  }
}

// The text of `input`; errors 'fatal' (the default) throws a TypeError whose `offset` is the
// byte where the illegal or incomplete input starts.
function decode(input, { encoding, errors } = {}) {
  const bytes = toBytes(input);
  return once(resolve(decoderOptions, encoding, errors), c => c.decode(bytes, true));
}

// A short result of encode() is written here and copied into a Buffer from Node's pool, which
// costs less than a Buffer of its own.
const shortResult = new Uint8Array(4095);

// The bytes of `text`; errors 'fatal' (the default) throws a TypeError whose `index` is that of
// the first character the encoding lacks; fromHex turns the "IL--XX" forms that decode's 'hex'
// wrote back into their bytes.
function encode(text, { encoding, errors, fromHex } = {}) {
  text = String(text);
  const result = once(resolve(encoderOptions, encoding, errors, fromHex), c => c.encode(text, true, shortResult));
  return typeof result === 'number' ? Buffer.from(shortResult.subarray(0, result)) : result;
}

module.exports = { decode, encode, openDecoder, openEncoder, toBytes };
