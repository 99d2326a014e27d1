#include "gconv/pair_call.h"

#include <errno.h>
#include <string.h>

namespace icv_gconv {

namespace {

size_t smaller(size_t a, size_t b) {
    return a < b ? a : b;
}

// Room for the output of one character (at most 128 codes of up to six bytes each) beyond the
// bytes to be skipped, which are fewer than that.
constexpr size_t SKIP_ROOM = 2048;

} // namespace

PairCall::PairCall(const icv::EntryPoints &entry, uint32_t flags, bool ignore_illegal)
    : entry_(entry), flags_(flags), ignore_illegal_(ignore_illegal) {}

PairCall::~PairCall() {
    if (cd_ != nullptr) entry_.close(cd_);
}

bool PairCall::open(const Carried &carried) {
    void *cd = entry_.open_attr(flags_, nullptr);
    if (cd == ICV_BAD_HANDLE || cd == nullptr) return false;
    cd_ = cd;
    return feed(carried);
}

bool PairCall::feed(const Carried &carried) {
    if (carried.text_len == 0) return true;
    char text[CARRIED_TEXT_MAX];
    memcpy(text, carried.text, carried.text_len);
    char *in = text;
    uint32_t in_left = carried.text_len;
    // The codes only go back into waiting: nothing is written.
    char sink[8];
    char *out = sink;
    uint32_t room = sizeof sink;
    const uint32_t r = entry_.iconv(cd_, &in, &in_left, &out, &room);
    return r != ICV_FAILED && in_left == 0 && room == sizeof sink;
}

bool PairCall::restart(const Carried &carried, bool dropping) {
    uint32_t no_input = 0;
    entry_.iconv(cd_, nullptr, &no_input, nullptr, nullptr); // drops whatever it holds
    set_dropping(dropping);
    return feed(carried);
}

bool PairCall::write_held(unsigned char **out, unsigned char *out_end) {
    char *o = reinterpret_cast<char *>(*out);
    const auto room =
        static_cast<uint32_t>(smaller(static_cast<size_t>(out_end - *out), SKIP_ROOM));
    uint32_t left = room;
    uint32_t no_input = 0;
    const uint32_t r = entry_.iconv(cd_, nullptr, &no_input, &o, &left);
    if (r == ICV_FAILED) return false;
    *out += room - left;
    irreversible_ += r;
    return true;
}

bool PairCall::take_pending(Carried *carried) {
    carried->text_len = 0;
    if ((flags_ & FROM_HEX_FLAGS) == 0) return true;
    // A flush writes the waiting codes as the characters they are. They are ASCII, the same
    // bytes in CP949 and in UTF-8, so the text goes back in as input on either side.
    char text[CARRIED_TEXT_MAX];
    char *out = text;
    uint32_t room = sizeof text;
    uint32_t no_input = 0;
    if (entry_.iconv(cd_, nullptr, &no_input, &out, &room) == ICV_FAILED) return false;
    carried->text_len = static_cast<uint8_t>(sizeof text - room);
    memcpy(carried->text, text, carried->text_len);
    return true;
}

void PairCall::set_dropping(bool on) {
    dropping_ = on;
    int32_t word = static_cast<int32_t>(on ? flags_ | ILLEGAL_DROP : flags_);
    entry_.iconvctl(cd_, REQ_SET_FLAGS, &word);
}

int PairCall::convert_sliced(const unsigned char **in, const unsigned char *in_end,
                             unsigned char **out, unsigned char *out_end) {
    while (*in < in_end) {
        const size_t in_total = static_cast<size_t>(in_end - *in);
        const size_t out_total = static_cast<size_t>(out_end - *out);
        const auto in_slice = static_cast<uint32_t>(smaller(in_total, ICV_GCONV_SLICE_LIMIT));
        const auto out_slice = static_cast<uint32_t>(smaller(out_total, ICV_GCONV_SLICE_LIMIT));
        const bool in_cut = in_slice < in_total;
        const bool out_cut = out_slice < out_total;
        // The module never writes through its input pointer; its signature is iconv's.
        char *ip = const_cast<char *>(reinterpret_cast<const char *>(*in));
        char *op = reinterpret_cast<char *>(*out);
        uint32_t in_left = in_slice;
        uint32_t out_left = out_slice;
        const uint32_t r = entry_.iconv(cd_, &ip, &in_left, &op, &out_left);
        const int err = errno;
        const uint32_t consumed = in_slice - in_left;
        const uint32_t written = out_slice - out_left;
        *in += consumed;
        *out += written;
        if (r != ICV_FAILED) {
            irreversible_ += r;
            continue;
        }
        // A character cut by the end of an input slice, or an output slice used up, is no edge
        // of the caller's buffers: go on with the next slice, as long as this one got anywhere.
        const bool slice_edge = (err == EINVAL && in_cut) || (err == E2BIG && out_cut);
        if (slice_edge && (consumed > 0 || written > 0)) continue;
        return err != 0 ? err : EILSEQ;
    }
    return 0;
}

int PairCall::convert_ignoring(const unsigned char **in, const unsigned char *in_end,
                               unsigned char **out, unsigned char *out_end) {
    for (;;) {
        const int err = convert_sliced(in, in_end, out, out_end);
        if (err != EILSEQ || !ignore_illegal_ || dropping_) return err;
        // The first illegal input under //IGNORE: from here on the module drops it. The call
        // still ends with EILSEQ, as the C library's own converters do (ignored()).
        ignored_ = true;
        set_dropping(true);
    }
}

int PairCall::convert(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                      unsigned char *out_end, uint16_t *skip) {
    // Output that a following step took already: convert into a local buffer until those
    // bytes have gone by. The module writes whole characters, so what it writes past them is
    // the rest of the character they belong to, and then whole characters.
    if (*skip >= SKIP_ROOM) *skip = 0; // never written so by this bridge
    while (*skip > 0 && *in < in_end) {
        unsigned char local[SKIP_ROOM];
        unsigned char *at = local;
        const size_t room = smaller(static_cast<size_t>(out_end - *out), SKIP_ROOM - *skip);
        const int err = convert_ignoring(in, in_end, &at, local + *skip + room);
        const size_t written = static_cast<size_t>(at - local);
        const size_t dropped = smaller(written, *skip);
        memcpy(*out, local + dropped, written - dropped);
        *out += written - dropped;
        *skip = static_cast<uint16_t>(*skip - dropped);
        if (err != E2BIG || written == 0) return err;
        // The local buffer filled up: go on below, or here while bytes are still to go by.
    }
    return convert_ignoring(in, in_end, out, out_end);
}

} // namespace icv_gconv
