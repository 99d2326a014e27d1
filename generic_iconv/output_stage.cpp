// The output stage: buffers of target codes written to the caller's output all or nothing, and
// held source codes turned into target codes.
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/icv_assert.h"

#include <cerrno>
#include <cstring>

namespace {

// Room for the bytes of one buffer of several codes, gathered before any of them reaches the
// caller so that a buffer that does not fit leaves the caller's memory untouched. It bounds what
// one buffer may write: OUT_CODES codes, each split into at most four components when output is
// decomposed, of at most 8 bytes each (a six-byte UTF-8 form, a four-byte wide code); 4 KiB of
// stack.
constexpr uint32_t GATHER_BYTES = OUT_CODES * 4 * 8;

// Writes the codes (composed ones split into their components) at `out` with `room` bytes;
// returns the bytes written, or -1 when a write is refused.
int64_t write_codes(iconv_state *st, const inc_t *codes, uint32_t count, unsigned char *out,
                    uint32_t room) {
    const output_char_fn write = st->to_wchar ? st->to_enc->output_wchar : st->to_enc->output_char;
    const bool decompose = decomposes_output(st);
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const inc_t *parts = &codes[i];
        uint32_t parts_len = 1;
        inc_t components[4];
        if (codes[i] >= COMPOSED_MIN && decompose) {
            const comp_entry *entry = nullptr;
            for (uint32_t e = 0; e < st->comp_len && entry == nullptr; ++e)
                if (st->comp_table[e].comp_inc == codes[i]) entry = &st->comp_table[e];
            if (entry == nullptr) continue; // a composed code without an entry writes nothing
            parts_len = entry->incs_len < 4 ? entry->incs_len : 4;
            std::memcpy(components, entry->incs, parts_len * sizeof(inc_t));
            parts = components;
        }
        for (uint32_t j = 0; j < parts_len; ++j) {
            const int32_t n = write(st, parts[j], out + used, room - used);
            if (n <= 0) return -1;
            used += static_cast<uint32_t>(n);
        }
    }
    return used;
}

} // namespace

void generic_output_str(iconv_state *st, const inc_t *codes, uint32_t length, char **outbuf,
                        uint32_t *outbytesleft) {
    const encoding_desc *to = st->to_enc;
    if (to->save_state) to->save_state(st->to_enc_udata);
    const uint32_t count = to_count(length);
    if (count == 0) return;
    unsigned char *const out = reinterpret_cast<unsigned char *>(*outbuf);
    const uint32_t room = *outbytesleft;

    // One plain code goes straight to the caller: a writer writes a code whole or not at all.
    // Several are gathered first and copied out only when all of them fit.
    const bool decompose = decomposes_output(st);
    int64_t used;
    if (count == 1 && !(codes[0] >= COMPOSED_MIN && decompose)) {
        used = write_codes(st, codes, 1, out, room);
    } else {
        alignas(4) unsigned char gathered[GATHER_BYTES];
        const uint32_t gather_room = room < GATHER_BYTES ? room : GATHER_BYTES;
        used = write_codes(st, codes, count, gathered, gather_room);
        // Only the caller's room may run short, never the gathering room.
        ICV_ASSERT(used >= 0 || gather_room == room || st->_errno != E2BIG);
        if (used >= 0) std::memcpy(out, gathered, static_cast<size_t>(used));
    }
    if (used < 0) {
        // Nothing of the buffer counts as written: a character is all or nothing.
        if (to->restore_state) to->restore_state(st->to_enc_udata);
        return;
    }
    *outbuf += used;
    *outbytesleft -= static_cast<uint32_t>(used);
}

void incs_to_incs(iconv_state *st, inc_t *target_codes, uint32_t *target_length,
                  const inc_t *source_codes, uint32_t source_length) {
    *target_length = 0;
    if (source_length < 4) return;
    inc_t *pos = target_codes;
    for (uint32_t i = 0; i < to_count(source_length); ++i) {
        Ucs4Form ucs4;
        const int32_t ret_len = map_code(st, source_codes[i], pos, ucs4);
        ICV_ASSERT(ret_len > 0);
        pos += to_count(static_cast<uint32_t>(ret_len));
    }
    *target_length = to_bytes(static_cast<uint32_t>(pos - target_codes));
}
