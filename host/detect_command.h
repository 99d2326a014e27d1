// icvconv --detect: one line per input saying what it is, with the evidence.
#pragma once

#include <string>

#include "host/icvconv_options.h"

namespace icv {

// Runs --detect on the inputs of `options` with the modules in `dir`; returns the exit status.
int run_detect(const Options &options, const std::string &dir);

} // namespace icv
