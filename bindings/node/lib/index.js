'use strict';
// MS-CP949 (and whatever other encodings the module directory holds) to and from Unicode,
// through the project's pair modules.
const { decode, encode } = require('./convert');
const { TextDecoder } = require('./text_decoder');
const { DecodeStream, EncodeStream } = require('./streams');
const { moduleDir, encodings } = require('./modules');
const native = require('./native');

module.exports = {
  decode,
  encode,
  TextDecoder,
  DecodeStream,
  EncodeStream,
  encodings,
  moduleDir,
  // The conversions open in this process and not yet closed.
  openConversions: native.openConversions,
};
