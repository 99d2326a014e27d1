// icvconv --repair: each input, valid UTF-8, with a wrong conversion undone where that is exact.
#pragma once

#include <string>

#include "host/icvconv_options.h"
#include "host/sink.h"

namespace icv {

// Repairs the inputs of `options` into `output` with the modules in `dir`; returns the exit
// status. Throws LoadError when a module is missing, WriteError when writing fails.
int repair_files(const Options &options, const std::string &dir, Sink &output);

} // namespace icv
