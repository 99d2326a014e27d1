// The entry points that every pair module shares: open with attributes, conversion call, close,
// one-shot string conversion and control requests. Each pair supplies only its own _icv_open,
// which names the pair's two encodings and leaves the rest to icv_open_pair.
#include "generic_iconv/generic_iconv.h"

#include "generic_iconv/engine_internal.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

// A zero-filled record bound to the pair and opened by the engine; null with errno set when that
// fails, with nothing left behind.
iconv_state *open_record() {
    iconv_state *st = static_cast<iconv_state *>(icv_zeroed_alloc(sizeof(iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    st->from_enc = pair_encodings.from;
    st->to_enc = pair_encodings.to;
    if (_generic_iconv_open(st) != 0) return st;

    // Release whatever the engine got before it failed; the caller is told why it failed, not
    // what the release did to errno.
    const int err = errno;
    _icv_close(st);
    errno = err;
    return nullptr;
}

} // namespace

void *icv_open_pair() {
    iconv_state *st = open_record();
    return st != nullptr ? st : ICV_BAD_HANDLE;
}

#ifndef ICV_VERSION
#error "ICV_VERSION must give the version"
#endif

namespace {

// The version, readable in the shared object with strings(1); no exported name carries it.
[[gnu::used]] constexpr char MODULE_VERSION_TEXT[] = "icv_cp949 module version " ICV_VERSION;

inline constexpr uint32_t DROP_BITS = ILLEGAL_DROP | NON_ID_DROP;
// The only flags that a one-shot conversion passes on to its conversion.
inline constexpr uint32_t ICONVSTR_FLAGS = NUL_IGNORE | INVALID_REPLACE;

// The handle of a failed open is no conversion: it is answered like a null handle, so that a
// host that passes it on without checking gets EBADF instead of a crash.
inline bool no_conversion(const void *cd) {
    return cd == nullptr || cd == ICV_BAD_HANDLE;
}

// The conversion of a one-shot string conversion, which lives for the call, and so do its records:
// the state record, and each encoding's private data that fits the room here, which init_udata
// finds in its field and only puts into its initial state. So the call allocates nothing, and
// threads that convert strings at once share nothing. Private data that does not fit is
// allocated as an open allocates it.
//
// It is opened as _generic_iconv_open opens a conversion, except that it does not load the
// transliteration library: its flags hold NUL_IGNORE and INVALID_REPLACE at most and no control
// request reaches it, so it never calls it, and in a process that holds no other conversion each
// call would load and unload the library.
class CallConversion {
  public:
    // Zero-filled, as an open's record.
    CallConversion() { icv_clear(&r_, sizeof r_); }
    CallConversion(const CallConversion &) = delete;
    CallConversion &operator=(const CallConversion &) = delete;

    // False, with errno set (ENOMEM), when private data cannot be allocated.
    bool open() {
        iconv_state &st = r_.st;
        st.from_enc = pair_encodings.from;
        st.to_enc = pair_encodings.to;
        st.via_iconvstr = 1;
        st.from_enc_udata = room(pair_encodings.from_udata_bytes, r_.from_udata);
        st.to_enc_udata = room(pair_encodings.to_udata_bytes, r_.to_udata);
        return generic_init_encodings(&st);
    }
    // The rooms go back before the engine's close, which frees whatever else the fields hold.
    ~CallConversion() {
        iconv_state &st = r_.st;
        if (st.from_enc_udata == r_.from_udata) st.from_enc_udata = nullptr;
        if (st.to_enc_udata == r_.to_udata) st.to_enc_udata = nullptr;
        _generic_iconv_close(&st); // keeps errno
    }

    iconv_state &state() { return r_.st; }

  private:
    static constexpr size_t UDATA_ROOM = 16;
    static void *room(size_t bytes, unsigned char *at) {
        return bytes != 0 && bytes <= UDATA_ROOM ? at : nullptr;
    }

    struct Records {
        iconv_state st;
        alignas(std::max_align_t) unsigned char from_udata[UDATA_ROOM];
        alignas(std::max_align_t) unsigned char to_udata[UDATA_ROOM];
    } r_;
};

} // namespace

extern "C" {

// The second argument is reserved and ignored. The flags are stored only after a successful
// open, so the open itself never depends on them.
ICV_EXPORT void *_icv_open_attr(uint32_t flags, void *reserved) {
    (void)reserved;
    void *cd = _icv_open();
    if (cd != ICV_BAD_HANDLE) static_cast<iconv_state *>(cd)->flags = flags;
    return cd;
}

ICV_EXPORT uint32_t _icv_iconv(void *cd, char **inbuf, uint32_t *inbytesleft, char **outbuf,
                               uint32_t *outbytesleft) {
    if (no_conversion(cd)) {
        errno = EBADF;
        return ICV_FAILED;
    }
    return _generic_iconv(static_cast<iconv_state *>(cd), inbuf, inbytesleft, outbuf, outbytesleft);
}

ICV_EXPORT void _icv_close(void *cd) {
    if (no_conversion(cd)) {
        errno = EBADF;
        return;
    }
    iconv_state *st = static_cast<iconv_state *>(cd);
    _generic_iconv_close(st);
    std::free(st);
}

ICV_EXPORT uint32_t _icv_iconvstr(char *in_str, uint32_t *in_len, char *out_str, uint32_t *out_len,
                                  uint32_t str_flags) {
    CallConversion call;
    if (!call.open()) return ICV_FAILED;
    iconv_state &st = call.state();
    st.flags = str_flags & ICONVSTR_FLAGS;

    // Local copies: the caller's string pointers never move, only its counts do.
    char *in = in_str;
    char *out = out_str;
    uint32_t result = _generic_iconv(&st, &in, in_len, &out, out_len);

    const int32_t err = st._errno;
    if (err == 0) {
        if (_generic_iconv(&st, nullptr, in_len, &out, out_len) == ICV_FAILED) result = ICV_FAILED;
    } else if (err == EILSEQ || err == EINVAL) {
        // The flush must not hide the error the conversion ended with.
        _generic_iconv(&st, nullptr, in_len, &out, out_len);
        errno = err;
    }
    // E2BIG: no flush; whatever the conversion still holds goes with it.
    return result;
}

// A null or failed-open handle, or a null argument, is answered as a null handle is everywhere
// else in the module: EBADF and -1, with nothing touched.
//
// Setting the whole word may clear both from-hex flags while codes of an unfinished hex form are
// pending. They are kept: the request has no output to write them to and dropping them would lose
// input. The next conversion call writes them as text ahead of its own input, or a flush does.
ICV_EXPORT int32_t _icv_iconvctl(void *cd, int32_t request, int32_t *arg) {
    if (no_conversion(cd) || arg == nullptr) {
        errno = EBADF;
        return -1;
    }
    iconv_state *st = static_cast<iconv_state *>(cd);
    switch (request) {
    case REQ_GET_FLAGS:
        *arg = static_cast<int32_t>(st->flags);
        break;
    case REQ_GET_DROP:
        *arg = (st->flags & DROP_BITS) != 0 ? 1 : 0;
        break;
    case REQ_GET_TRANSLIT:
        *arg = (st->flags & NON_ID_TRANSLIT) != 0 ? 1 : 0;
        break;
    case REQ_SET_FLAGS:
        st->flags = static_cast<uint32_t>(*arg);
        break;
    case REQ_SET_DROP:
        st->flags = *arg != 0 ? (st->flags | DROP_BITS) : (st->flags & ~DROP_BITS);
        break;
    case REQ_SET_TRANSLIT:
        st->flags = *arg != 0 ? (st->flags | NON_ID_TRANSLIT) : (st->flags & ~NON_ID_TRANSLIT);
        break;
    case REQ_GET_WORD7:
        *arg = static_cast<int32_t>(st->ctl_word7);
        break;
    default:
        errno = ENOTSUP;
        return -1;
    }
    return 0;
}

} // extern "C"
