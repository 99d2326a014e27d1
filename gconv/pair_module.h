// Finding and loading the pair module that a step of the bridge drives.
#pragma once

#include "gconv/step_kinds.h"
#include "host/module_loader_core.h"

namespace icv_gconv {

// The module directory relative to the bridge's own directory, and the one fixed at build time.
#ifndef ICV_GCONV_MODULE_DIR_RELATIVE
#error "ICV_GCONV_MODULE_DIR_RELATIVE must name the module directory relative to the bridge's"
#endif
#ifndef ICV_GCONV_INSTALLED_MODULE_DIR
#error "ICV_GCONV_INSTALLED_MODULE_DIR must name the installed module directory"
#endif

struct PairModule {
    void *handle = nullptr;
    icv::EntryPoints entry;
};

// Loads the module for `direction` of `encoding` ("MS-CP949" or "CP949"): from the module directory
// beside the bridge's own file (as dladdr names it) when the module is there, else from the
// directory fixed at build time. The environment is never consulted, so a privileged process loads
// only what was installed.
bool load_pair_module(Direction direction, const char *encoding, PairModule *module);

void unload_pair_module(PairModule *module);

} // namespace icv_gconv
