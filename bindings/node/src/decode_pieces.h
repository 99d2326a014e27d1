// A large input decoded in pieces on several threads, each piece with a conversion of its own:
// the module converts some 400 MB/s on one core, slower than a string of that size is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pair_module.h"
#include "utf16.h"

namespace icv_node {

// The buffers of the pieces after the first, and of the threads, kept from call to call.
struct PieceBuffers {
    std::vector<Utf16Output> texts;
    std::vector<std::string> chunks;

    void trim(size_t kept);
};

// Whether the input of `encoding` may be cut after any byte below 0x80, where a character then
// begins whatever came before: in CP949 such a byte is a character, or the last byte of one, or
// follows a lead byte that is illegal on its own, and the reader starts afresh after it.
bool cuts_after_ascii(const std::string &encoding);

// Decodes `length` bytes at `in` through conversions of `module` opened with `flags`, into `out`,
// which is empty. False, with `out` empty, when the input is not large, there is one core, or
// the input has no places to cut, or when a piece did not convert cleanly on its own (illegal
// input that stops the conversion, a character cut short by the end): the caller then converts
// the whole input with the errors and the end that are its own.
bool decode_in_pieces(const PairModule &module, uint32_t flags, const char *in, size_t length,
                      Utf16Output &out, PieceBuffers &buffers);

} // namespace icv_node
