// Test inputs shared by the robustness tests: random CP949 byte strings and real Korean text.
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "tests/support/korean_text.h"
#include "tests/support/libc_iconv.h"

// Up to `max_chars` characters, most of them valid CP949 (ASCII, KS X 1001, extended Hangul),
// mixed with the cases where converters part ways: user-defined rows 0xC9 and 0xFE, the pairs
// 0xA2E6 and 0xA2E7, leads 0x80 and 0xFF, illegal pairs, stray bytes, NULs and now and then a
// lone lead byte at the end.
std::string random_cp949(std::mt19937 &rng, size_t max_chars);

// `utf8` converted to CP949 by the C library, message by message (lines that CP949 cannot
// represent are left out).
std::string to_cp949_by_peer(const std::string &utf8);
