'use strict';
// Transform streams for files: DecodeStream takes bytes of an encoding and gives UTF-8 (strings
// after setEncoding('utf8')); EncodeStream takes strings or UTF-8 bytes and gives bytes of the
// encoding. Options are those of decode() and encode(), and the streams' own.
const { Transform } = require('node:stream');
const { StringDecoder } = require('node:string_decoder');
const { openDecoder, openEncoder, toBytes } = require('./convert');

// Runs `step` and passes its result or its error on to the stream's callback.
function settle(callback, step) {
  let result;
  try {
    result = step();
  } catch (err) {
    return callback(err);
  }
  callback(null, result.length ? result : undefined);
}

class DecodeStream extends Transform {
  #conversion;

  constructor({ encoding, errors, ...options } = {}) {
    super(options);
    this.#conversion = openDecoder(encoding, errors);
  }

  _transform(chunk, _enc, callback) {
    settle(callback, () => this.#conversion.decode(toBytes(chunk), false));
  }

  _flush(callback) {
    settle(callback, () => this.#conversion.decode(new Uint8Array(0), true));
  }

  _destroy(err, callback) {
    this.#conversion.close();
    callback(err);
  }
}

class EncodeStream extends Transform {
  #conversion;
  #utf8 = new StringDecoder('utf8');
  // A high surrogate that ended a chunk, waiting for its low half.
  #high = '';

  constructor({ encoding, errors, fromHex, ...options } = {}) {
    super({ ...options, decodeStrings: false });
    this.#conversion = openEncoder(encoding, errors, fromHex);
  }

  _transform(chunk, _enc, callback) {
    let text = this.#high + (typeof chunk === 'string' ? chunk : this.#utf8.write(chunk));
    this.#high = '';
    const last = text.charCodeAt(text.length - 1);
    if (last >= 0xd800 && last <= 0xdbff) {
      this.#high = text.slice(-1);
      text = text.slice(0, -1);
    }
    settle(callback, () => this.#conversion.encode(text, false));
  }

  _flush(callback) {
    settle(callback, () => this.#conversion.encode(this.#high + this.#utf8.end(), true));
  }

  _destroy(err, callback) {
    this.#conversion.close();
    callback(err);
  }
}

module.exports = { DecodeStream, EncodeStream };
