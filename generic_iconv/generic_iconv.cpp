// The generic conversion engine's conversion call with the end of a call and the flush and
// reset, and the engine's open and close. The loop, the output stage, the policies, the hex
// restore, composition and the pending codes have files of their own. It knows no encoding:
// everything goes through the two descriptors bound in the state record.
#include "generic_iconv/generic_iconv.h"

#include "generic_iconv/convert_loop.h"
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/icv_assert.h"
#include "generic_iconv/pair_composer.h"
#include "generic_iconv/pending_codes.h"
#include "generic_iconv/translit_library.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The target's closing bytes at a flush; false when they do not fit (E2BIG).
bool write_closing_bytes(iconv_state *st, char **outbuf, uint32_t *outbytesleft) {
    if (!st->to_enc->output_reset) return true;
    const int32_t n =
        st->to_enc->output_reset(st, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
    if (st->_errno == E2BIG) return false;
    if (n > 0) {
        *outbuf += n;
        *outbytesleft -= static_cast<uint32_t>(n);
    }
    return true;
}

} // namespace

// Returns the number of held codes that were written without a counterpart (a lone Hangul L
// that the pair's composition held): like a conversion call, the flush counts what it
// substituted. It leaves non_id_count as the last call set it.
uint32_t generic_iconv_reset(iconv_state *st, char **outbuf, uint32_t *outbytesleft) {
    st->_errno = 0;
    const uint32_t counted = st->non_id_count;
    uint32_t non_identical = 0;
    if (outbuf != nullptr && *outbuf != nullptr) {
        restore_source(st);
        if (pending_compose_len(st) > 0) ICV_ASSERT(st->from_enc != st->to_enc);
        const bool written = pending_len(st) == 0 || pending_write_all(st, outbuf, outbytesleft);
        non_identical = st->non_id_count - counted;
        st->non_id_count = counted;
        if (!written || !write_closing_bytes(st, outbuf, outbytesleft)) {
            errno = E2BIG;
            return ICV_FAILED;
        }
    } else {
        pending_discard(st); // nowhere to write them
    }
    // The bytes of a held code, kept for its hex form, go with it.
    if (st->saved_len != 0 && pair_composer(st) != nullptr) st->saved_len = 0;
    if (st->from_enc->init_udata) st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata) st->to_enc->init_udata(&st->to_enc_udata);
    return non_identical;
}

extern "C" uint32_t _generic_iconv(iconv_state *st, char **inbuf, uint32_t *inbytesleft,
                                   char **outbuf, uint32_t *outbytesleft) {
    if (st == nullptr) {
        errno = EBADF;
        return ICV_FAILED;
    }
    if (inbuf == nullptr || *inbuf == nullptr) return generic_iconv_reset(st, outbuf, outbytesleft);

    st->non_id_count = 0;
    st->_errno = 0;
    errno = 0;
    if (*inbytesleft != 0 && *outbytesleft != 0) {
        Cursor c{*inbuf, *inbytesleft, *outbuf, *outbytesleft};
        const LoopEnd end = convert_loop(st, c);
        *inbuf = c.in;
        *inbytesleft = c.in_left;
        *outbuf = c.out;
        *outbytesleft = c.out_left;
        if (end == LoopEnd::pending_do_not_fit) {
            errno = E2BIG;
            return ICV_FAILED;
        }
    }

    if (st->_errno != 0) {
        // Back to the checkpoint of the character where the input now stands.
        restore_source(st);
        errno = st->_errno;
        return ICV_FAILED;
    }
    if (*inbytesleft > 0 && *outbytesleft == 0) {
        st->_errno = E2BIG;
        errno = E2BIG;
        return ICV_FAILED;
    }
    return st->non_id_count;
}

// ---------------------------------------------------------------------------------------------
// Open and close

bool generic_init_encodings(iconv_state *st) {
    bool ok = true;
    if (st->from_enc->init_udata) ok = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (st->to_enc->init_udata && ok) ok = st->to_enc->init_udata(&st->to_enc_udata) > 0;
    return ok;
}

extern "C" int _generic_iconv_open(iconv_state *st) {
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    // The assertion messages keep these expressions exactly as written.
    // clang-format off
    ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);
    // clang-format on

    const bool ok = generic_init_encodings(st);

    // The transliteration library is optional: loading it never fails the open and keeps the
    // errno of a failed init_udata. The process loads it once for all its conversions and
    // remembers when it is missing (translit_library.cpp).
    translit_library_acquire(&st->translit_handle, &st->translit_fn);
    return ok ? 1 : 0;
}

extern "C" void _generic_iconv_close(iconv_state *st) {
    const int saved_errno = errno;
    if (st->from_enc_udata != nullptr) {
        std::free(st->from_enc_udata);
        st->from_enc_udata = nullptr;
    }
    if (st->to_enc_udata != nullptr) {
        std::free(st->to_enc_udata);
        st->to_enc_udata = nullptr;
    }
    if (st->translit_handle != nullptr) {
        translit_library_release();
        st->translit_handle = nullptr;
        st->translit_fn = nullptr;
    }
    errno = saved_errno;
}
