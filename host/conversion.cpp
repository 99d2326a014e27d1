#include "host/conversion.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace icv {

Conversion::Conversion(const Module &module, uint32_t flags, uint32_t slice_limit)
    : module_(module), entry_(module.entry_points()), cd_(nullptr),
      slice_limit_(std::max<uint32_t>(slice_limit, 1)) {
    errno = 0;
    void *cd = flags == 0 ? entry_.open() : entry_.open_attr(flags, nullptr);
    if (cd == ICV_BAD_HANDLE || cd == nullptr) {
        int err = errno ? errno : ENOMEM;
        throw std::system_error(err, std::generic_category(),
                                "cannot open a conversion of module " + module.path());
    }
    cd_ = cd;
}

Conversion::~Conversion() {
    entry_.close(cd_);
}

size_t Conversion::convert(const char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft, NonIdenticalCount *count) {
    size_t total = 0;
    for (;;) {
        uint32_t in_slice = static_cast<uint32_t>(std::min<size_t>(*inbytesleft, slice_limit_));
        uint32_t out_slice = static_cast<uint32_t>(std::min<size_t>(*outbytesleft, slice_limit_));
        bool in_cut = in_slice < *inbytesleft;
        bool out_cut = out_slice < *outbytesleft;
        // The module never writes through its input pointer; its signature is iconv's.
        char *in = const_cast<char *>(*inbuf);
        char *out = *outbuf;
        uint32_t in_left = in_slice;
        uint32_t out_left = out_slice;
        uint32_t result = entry_.iconv(cd_, &in, &in_left, &out, &out_left);
        int err = errno;
        uint32_t consumed = in_slice - in_left;
        uint32_t written = out_slice - out_left;
        *inbuf += consumed;
        *inbytesleft -= consumed;
        *outbuf += written;
        *outbytesleft -= written;
        if (result != ICV_FAILED) {
            total += result;
            if (count) count->counted += result;
            if (in_cut && *inbytesleft > 0) continue;
            return total;
        }
        // A character cut by the end of an input slice, or an output slice used up, is no error
        // of the caller's: go on with the next slice, as long as the call got anywhere.
        if (count && (consumed > 0 || written > 0)) count->complete = false;
        bool slice_edge = (err == EINVAL && in_cut) || (err == E2BIG && out_cut);
        if (slice_edge && (consumed > 0 || written > 0)) continue;
        errno = err;
        return CONVERT_FAILED;
    }
}

size_t Conversion::flush(char **outbuf, size_t *outbytesleft) {
    // What a flush writes is a few characters at most, far below any slice.
    uint32_t out_slice = static_cast<uint32_t>(std::min<size_t>(*outbytesleft, slice_limit_));
    uint32_t out_left = out_slice;
    char *out = *outbuf;
    uint32_t no_input = 0;
    uint32_t result = entry_.iconv(cd_, nullptr, &no_input, &out, &out_left);
    int err = errno;
    *outbuf = out;
    *outbytesleft -= out_slice - out_left;
    if (result == ICV_FAILED) {
        errno = err;
        return CONVERT_FAILED;
    }
    return result;
}

void Conversion::reset() {
    uint32_t no_input = 0;
    entry_.iconv(cd_, nullptr, &no_input, nullptr, nullptr);
}

uint32_t Conversion::flags() const {
    int32_t word = 0;
    entry_.iconvctl(cd_, REQ_GET_FLAGS, &word);
    return static_cast<uint32_t>(word);
}

} // namespace icv
