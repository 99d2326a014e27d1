// Factories of the adapters. Each returns null and explains why in `error` when its
// converter cannot be opened.
#pragma once

#include "bench/converter.h"

#include <memory>
#include <string>

namespace bench {

// This module, loaded with dlopen from `module_dir` and driven through its entry points:
// MS-CP949%UTF-8.so, or UTF-8%MS-CP949.so from UTF-8. drop opens with ILLEGAL_DROP, to_hex with
// ILLEGAL_TO_HEX and replace with INVALID_REPLACE. Each directory's copy is loaded apart, so two
// builds of the module can run side by side in one process; `name` is the converter's name().
std::unique_ptr<Converter> make_module_converter(Direction dir, IllegalPolicy policy,
                                                 std::string &error, const std::string &module_dir,
                                                 const char *name);

// The C library's iconv_open("UTF-8", "CP949") or iconv_open("CP949", "UTF-8"). It has no hex
// form: to_hex is refused. replace writes U+FFFD in place of an illegal pair itself, skip and drop
// step over the pair.
std::unique_ptr<Converter> make_libc_converter(Direction dir, IllegalPolicy policy,
                                               std::string &error);

// ICU's "windows-949" converter with ICU's UTF-8 converter. No hex form either: to_hex is
// refused; replace uses ICU's substitution callback (U+FFFD), skip and drop its skip callback.
std::unique_ptr<Converter> make_icu_converter(Direction dir, IllegalPolicy policy,
                                              std::string &error);

// encoding_rs's EUC-KR (windows-949) decoder or encoder, through a small Rust static library.
// No hex form: to_hex is refused; replace uses its replacing decoder, skip and drop go on after
// each malformed sequence. Null with the reason when the benchmark was built without cargo.
std::unique_ptr<Converter> make_encoding_rs_converter(Direction dir, IllegalPolicy policy,
                                                      std::string &error);

// The limit: the least a CP949 to UTF-8 decoder does (see limit_decoder.cpp). Null for the
// other direction and for any policy but stop, since it has no error handling.
std::unique_ptr<Converter> make_limit_decoder(Direction dir, IllegalPolicy policy,
                                              std::string &error);

// One line on how each peer is driven, for the benchmark's context.
std::string libc_converter_note();
std::string icu_converter_note();
std::string encoding_rs_converter_note();
std::string limit_decoder_note();

} // namespace bench
