// Loads a built module by path and looks up its entry points through the host's loader, with its
// dlopen flags; and single conversion calls as a host makes them.
#pragma once

#include "generic_iconv/icv_module.h"
#include "host/module_loader_core.h"

#include <cstdint>
#include <string>
#include <vector>

// The module's six entry points are the host's own record of them.
struct IcvModule : icv::EntryPoints {
    void *dl = nullptr;

    // Empty on success, else what went wrong.
    std::string load(const char *path);
    void unload();
    // An exported data symbol of the module, or null.
    const void *data(const char *name) const;
};

// Whether the dynamic loader has the object at path loaded; takes no lasting reference.
bool is_loaded(const char *path);

// The outcome of a conversion call as a host sees it.
struct ModuleCall {
    uint32_t ret;
    int err;
    uint32_t in_left;
    uint32_t in_used;
    std::vector<unsigned char> out;
};

// One _icv_iconv call over the whole of in, with room bytes of output.
ModuleCall convert_once(const IcvModule &m, void *cd, const std::vector<unsigned char> &in,
                        uint32_t room);

// Flushes cd into room bytes; returns the bytes written and stores the result and errno.
std::vector<unsigned char> flush(const IcvModule &m, void *cd, uint32_t room, uint32_t *ret,
                                 int *err);

std::vector<unsigned char> bytes(const char *s);
std::vector<unsigned char> bytes(std::initializer_list<unsigned char> b);
std::string hex(const std::vector<unsigned char> &b);
