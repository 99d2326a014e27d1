// A pair module ("<source>%<target>.so") loaded once per path and kept for the life of the
// process: the addon holds its entry points, and every conversion opened from it is closed
// by the conversion that owns it.
#pragma once

#include <string>

#include <icv_module.h>

namespace icv_node {

struct PairModule {
    icv_open_attr_fn open_attr;
    icv_iconv_fn iconv;
    icv_close_fn close;
};

// The module at `path`, loaded on first use; null with `*error` set when it cannot be loaded.
const PairModule *load_pair_module(const std::string &path, std::string *error);

} // namespace icv_node
