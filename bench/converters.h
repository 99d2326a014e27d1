// Factories of the three adapters. Each returns null and explains why in `error` when its
// converter cannot be opened.
#pragma once

#include "bench/converter.h"

#include <memory>
#include <string>

namespace bench {

// This module, loaded with dlopen from its build path and driven through its entry points.
// to_hex opens with ILLEGAL_TO_HEX and replace with INVALID_REPLACE.
std::unique_ptr<Converter> make_module_converter(IllegalPolicy policy, std::string &error);

// The C library's iconv_open("UTF-8", "CP949"). It has no hex form: to_hex is refused, and
// replace writes U+FFFD in place of an illegal pair itself.
std::unique_ptr<Converter> make_libc_converter(IllegalPolicy policy, std::string &error);

// ICU's "windows-949" converter to UTF-8 through ucnv_convertEx. It has no hex form either:
// to_hex is refused, and replace uses ICU's substitution callback (U+FFFD).
std::unique_ptr<Converter> make_icu_converter(IllegalPolicy policy, std::string &error);

// One line on how each peer is driven, for the benchmark's context.
std::string libc_converter_note();
std::string icu_converter_note();

} // namespace bench
