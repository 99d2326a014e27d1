'use strict';
// A TextDecoder for the encodings of the pair modules, with the WHATWG interface: fatal,
// ignoreBOM (kept; the BOM has no meaning in these encodings) and decode(input, { stream }).
const { openDecoder, toBytes } = require('./convert');
const { lookup } = require('./modules');

class TextDecoder {
  #label;
  #fatal;
  #ignoreBOM;
  #conversion;

  constructor(label = 'MS-CP949', { fatal = false, ignoreBOM = false } = {}) {
    this.#label = lookup(label, 'decoder').name;
    this.#fatal = Boolean(fatal);
    this.#ignoreBOM = Boolean(ignoreBOM);
  }

  get encoding() {
    return this.#label.toLowerCase();
  }

  get fatal() {
    return this.#fatal;
  }

  get ignoreBOM() {
    return this.#ignoreBOM;
  }

  // A lead byte that ends a chunk under stream: true waits for the next chunk; after a final
  // call, or an error, the next call starts a new stream. The conversion stays open for the
  // decoder's life and is closed when the decoder is collected.
  decode(input = new Uint8Array(0), { stream = false } = {}) {
    this.#conversion ??= openDecoder(this.#label, this.#fatal ? 'fatal' : 'replace');
    return this.#conversion.decode(toBytes(input), !stream);
  }
}

module.exports = { TextDecoder };
