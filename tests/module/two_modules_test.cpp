// Both modules in one process, the first in the global scope, as a host that loads modules with
// RTLD_GLOBAL has them. They export the same names with different tables; each must still use
// its own open and its own tables. A process of its own, so that no module is loaded before.
#include "tests/module/pair_modules.h"

#include <dlfcn.h>

namespace {

bool bind(void *dl, IcvModule *m) {
    m->dl = dl;
    m->open_attr = reinterpret_cast<decltype(m->open_attr)>(dlsym(dl, "_icv_open_attr"));
    m->iconv = reinterpret_cast<decltype(m->iconv)>(dlsym(dl, "_icv_iconv"));
    m->close = reinterpret_cast<decltype(m->close)>(dlsym(dl, "_icv_close"));
    return m->open_attr && m->iconv && m->close;
}

void expect_converts(const IcvModule &m, const std::vector<unsigned char> &in,
                     const std::vector<unsigned char> &out) {
    Open conv(m, 0);
    const ModuleCall r = convert_once(m, conv.cd(), in, 8);
    EXPECT_EQ(r.ret, 0u) << hex(in);
    EXPECT_EQ(r.out, out) << hex(in);
}

} // namespace

TEST(TwoModules, EachKeepsItsOwnSymbolsWhenTheOtherIsGlobal) {
    const std::vector<unsigned char> cp949 = {0xB0, 0xA1}, utf8 = {0xEA, 0xB0, 0x80};
    for (bool reverse_first : {false, true}) {
        const char *first = reverse_first ? ICV_REVERSE_MODULE_PATH : ICV_MODULE_PATH;
        const char *second = reverse_first ? ICV_MODULE_PATH : ICV_REVERSE_MODULE_PATH;
        void *global = dlopen(first, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(global, nullptr) << dlerror();
        // Lazy binding, as the host loads: the module's calls are bound at their first use.
        void *local = dlopen(second, RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(local, nullptr) << dlerror();
        IcvModule g, l;
        ASSERT_TRUE(bind(global, &g) && bind(local, &l));
        const IcvModule &forward = reverse_first ? l : g;
        const IcvModule &reverse = reverse_first ? g : l;
        expect_converts(forward, cp949, utf8);
        expect_converts(reverse, utf8, cp949);
        dlclose(local);
        dlclose(global);
    }
}
