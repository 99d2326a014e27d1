// A module that lacks _icv_iconvctl, for the loader's error path. It is never opened.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void *_icv_open(void) {
    return nullptr;
}
FAKE_EXPORT void *_icv_open_attr(uint32_t, void *) {
    return nullptr;
}
FAKE_EXPORT uint32_t _icv_iconv(void *, char **, uint32_t *, char **, uint32_t *) {
    return 0;
}
FAKE_EXPORT void _icv_close(void *) {}
FAKE_EXPORT uint32_t _icv_iconvstr(char *, uint32_t *, char *, uint32_t *, uint32_t) {
    return 0;
}
