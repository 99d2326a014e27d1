/*
 * Loads a module through the host's loader and makes single conversion or flush calls on it,
 * capturing the return value, errno and output. The conversion helper also checks the module's
 * pointer and count bookkeeping through test expectations. A module must be loaded before its
 * entry points are called.
 */
#include "tests/support/module_loader.h"

#include "host/module_loader_core.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

std::string IcvModule::load(const char *path) {
    // The host's own loader, so that a test loads a module exactly as icvconv and the gconv
    // bridge do.
    const char *detail = nullptr;
    // Passing this lets the loader fill in the inherited entry points.
    if (icv::open_module(path, &dl, this, &detail) != icv::LoadStatus::ok)
        return std::string("cannot load ") + path + ": " + (detail != nullptr ? detail : "");
    return {};
}

// Addresses taken from the module must not be used after this.
void IcvModule::unload() {
    icv::close_module(dl);
    dl = nullptr;
}

const void *IcvModule::data(const char *name) const {
    return dlsym(dl, name);
}

bool is_loaded(const char *path) {
    // RTLD_NOLOAD finds only an object already loaded, but a successful call still adds a
    // reference, which dlclose gives back.
    void *h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    return true;
}

ModuleCall convert_once(const IcvModule &m, void *cd, const std::vector<unsigned char> &in,
                        uint32_t room) {
    std::vector<unsigned char> in_copy(in);
    // The extra byte stays outside the room the module is told of, so a write just past a
    // completely filled room still shows.
    std::vector<char> out(room + 1, '\x5A');
    char *ip = reinterpret_cast<char *>(in_copy.data());
    char *op = out.data();
    uint32_t in_left = static_cast<uint32_t>(in.size());
    uint32_t out_left = room;
    // Cleared so that the recorded errno can only come from this call.
    errno = 0;
    ModuleCall r{};
    r.ret = m.iconv(cd, &ip, &in_left, &op, &out_left);
    r.err = errno;
    r.in_left = in_left;
    r.in_used = static_cast<uint32_t>(ip - reinterpret_cast<char *>(in_copy.data()));
    const auto written = static_cast<size_t>(op - out.data());
    // Counts and positions must move in step, and nothing past the reported end may change.
    EXPECT_EQ(r.in_used + in_left, in.size()) << "input position and count out of step";
    // With room 10 and 3 bytes written, the pointer must have advanced by 3 and the count dropped
    // to 7.
    EXPECT_EQ(written + out_left, room) << "output position and count out of step";
    for (size_t i = written; i < out.size(); ++i)
        EXPECT_EQ(out[i], '\x5A') << "changed past the reported end, at " << i;
    r.out.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    return r;
}

std::vector<unsigned char> flush(const IcvModule &m, void *cd, uint32_t room, uint32_t *ret,
                                 int *err) {
    std::vector<char> out(room);
    char *op = out.data();
    uint32_t out_left = room;
    errno = 0;
    *ret = m.iconv(cd, nullptr, nullptr, &op, &out_left);
    *err = errno;
    // The length comes from how far the output pointer moved, not from the remaining count.
    return {out.begin(), out.begin() + (op - out.data())};
}

// Stops at the first NUL; input containing zero bytes needs the list overload.
std::vector<unsigned char> bytes(const char *s) {
    return {reinterpret_cast<const unsigned char *>(s),
            reinterpret_cast<const unsigned char *>(s) + std::strlen(s)};
}

std::vector<unsigned char> bytes(std::initializer_list<unsigned char> b) {
    return b;
}

std::string hex(const std::vector<unsigned char> &b) {
    std::string s;
    // Two digits, a space and the terminating NUL.
    char buf[4];
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}
