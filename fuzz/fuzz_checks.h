// The checks behind the fuzz targets. Each reads its settings from the front of the input,
// converts the rest as its target describes and returns the first broken invariant, or an empty
// string. The fuzz targets abort on a message; the regression test replays saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Conversion through _icv_iconv in scheduled chunks and rooms against one whole-buffer call.
std::string check_streaming(const uint8_t *data, size_t size);
// _icv_iconvstr with any flags and room against a conversion of the same input in small rooms.
std::string check_iconvstr(const uint8_t *data, size_t size);
// Inputs built from IL--XX and NI--XX pieces, converted with a from-hex flag, split at random.
std::string check_hex_restore(const uint8_t *data, size_t size);
// Inputs of a few letters under a small random compose table, split at random.
std::string check_composition(const uint8_t *data, size_t size);

// The UTF-8 to CP949 pair, linked instead of the CP949 to UTF-8 one: UTF-8 full of characters
// that CP949 lacks, broken sequences and hex forms, under any flags, split at random.
std::string check_reverse(const uint8_t *data, size_t size);
