#include "tests/support/libc_iconv.h"

#include <cerrno>
#include <cstring>

namespace icv_test {

LibcIconv::LibcIconv(const char *to, const char *from)
    : cd_(iconv_open(to, from)), ignore_(std::strstr(to, "//IGNORE") != nullptr) {}

LibcIconv::~LibcIconv() {
    if (available()) iconv_close(cd_);
}

LibcResult LibcIconv::convert(std::string_view in) {
    LibcResult r;
    if (!available()) return r;
    r.available = true;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Room for the widest target from the narrowest source: UTF-32 from one-byte characters.
    std::string out(in.size() * 8 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t in_left = in.size();
    char *op = out.data();
    size_t room = out.size();
    for (;;) {
        const size_t before = in_left;
        if (iconv(cd_, &ip, &in_left, &op, &room) != static_cast<size_t>(-1)) break;
        r.err = errno;
        if (!(ignore_ && r.err == EILSEQ && in_left > 0 && in_left < before)) break;
        r.err = 0;
    }
    // The closing bytes of a stateful target; none for the encodings compared here.
    if (r.err == 0 && iconv(cd_, nullptr, nullptr, &op, &room) == static_cast<size_t>(-1))
        r.err = errno;
    r.consumed = in.size() - in_left;
    out.resize(out.size() - room);
    r.out = std::move(out);
    return r;
}

LibcResult libc_iconv(const char *to, const char *from, std::string_view in) {
    LibcIconv cd(to, from);
    return cd.convert(in);
}

} // namespace icv_test
