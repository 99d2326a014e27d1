// icvconv -i: each file converted into itself, with the guarantees of -o FILE FILE, going on past
// the files that fail, with a summary at the end.
#pragma once

#include "host/file_converter.h"
#include "host/icvconv_options.h"

namespace icv {

// Converts each of `options.files` and returns the exit status of the worst of them.
int convert_in_place(const Options &options, const std::string &to, FileConverter &converter);

} // namespace icv
