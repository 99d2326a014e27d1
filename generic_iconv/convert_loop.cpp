// The conversion loop. Each character off the fast lane passes the same stages in order:
//
//   read     one character (or a composed one) at the cursor;
//   classify what the read gave: illegal, incomplete, failed, NUL, no character, or a code;
//   output   build its target codes: map a code, or apply the illegal-input policy;
//   write    hand them to the output stage, all or nothing;
//   consume  advance the input past the character.
//
// A character that a stage cannot deal with stays unconsumed and ends the call, with _errno
// saying why.
#include "generic_iconv/convert_loop.h"
#include "generic_iconv/fast_lane.h"

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/hex_restore.h"
#include "generic_iconv/icv_assert.h"
#include "generic_iconv/pair_composer.h"
#include "generic_iconv/pending_codes.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Read and classify

enum class CharKind {
    illegal,    // the source rejected the bytes (EILSEQ)
    incomplete, // the input ends inside a character (EINVAL)
    failed,     // any other error that a read reports
    nul,        // the code 0
    no_char,    // the read took bytes without giving a character
    code,       // any other code
};

struct ReadChar {
    CharKind kind;
    inc_t code;
    int32_t len; // input bytes the read took: the character's, or the span of illegal input
    const unsigned char *bytes;
};

CharKind classify(int32_t err, inc_t code) {
    if (err == 0) {
        if (code == 0) return CharKind::nul;
        if (code == NO_CHAR) return CharKind::no_char;
        return CharKind::code;
    }
    if (err == EILSEQ) return CharKind::illegal;
    if (err == EINVAL) return CharKind::incomplete;
    return CharKind::failed;
}

// The one place where _errno after a read becomes a result. The reader leaves it set: a policy
// clears it when it deals with the character, and an unconsumed character ends the call with it.
ReadChar read_one(iconv_state *st, const Cursor &c, bool composing) {
    ReadChar ch{CharKind::code, NO_CHAR, 0, bytes_at(c.in)};
    const read_char_fn read = !composing           ? source_reader(st)
                              : composes_input(st) ? generic_read_compose_char
                                                   : read_pair_composed;
    ch.len = read(st, ch.bytes, c.in_left, &ch.code);
    ch.kind = classify(st->_errno, ch.code);
    return ch;
}

// ---------------------------------------------------------------------------------------------
// Output: mapping and policies

struct CharOutput {
    inc_t codes[OUT_CODES];
    uint32_t count = 0;
};

// What becomes of the character after its output is built.
enum class CharAction {
    stop,       // it stays unconsumed and the call ends
    skip,       // its bytes are consumed and nothing is written
    write,      // its output is written, then its bytes are consumed
    write_rest, // its output is written, then all remaining input is consumed
};

// A read error that a policy may deal with: EILSEQ, or EINVAL in a one-shot conversion, which
// has no next call to finish the character in and so consumes the rest of the input.
CharAction read_error_output(iconv_state *st, const ReadChar &ch, CharOutput &out) {
    const bool rest = ch.kind == CharKind::incomplete;
    if (rest && !st->via_iconvstr) return CharAction::stop;
    if (!process_illegal_input(st, out.codes, &out.count, ch.bytes, ch.len))
        return CharAction::stop;
    return rest ? CharAction::write_rest : CharAction::write;
}

// A NUL is written as itself, except in a one-shot conversion, where it is dropped under
// NUL_IGNORE and otherwise ends the conversion before it, without an error.
CharAction nul_output(const iconv_state *st, CharOutput &out) {
    if (!st->via_iconvstr) {
        out.codes[0] = 0;
        out.count = 1;
        return CharAction::write;
    }
    return (st->flags & NUL_IGNORE) ? CharAction::write : CharAction::stop;
}

// A code: the same descriptor on both sides passes it unmapped; otherwise it is mapped, and a
// non-identical character goes to its policy, a code without a mapping to the illegal-input one.
CharAction code_output(iconv_state *st, const ReadChar &ch, CharOutput &out) {
    if (st->from_enc == st->to_enc) {
        out.codes[0] = ch.code;
        out.count = 1;
        return CharAction::write;
    }
    Ucs4Form ucs4;
    const int32_t r = map_code(st, ch.code, out.codes, ucs4);
    if (r > 0) {
        out.count = to_count(static_cast<uint32_t>(r));
    } else if (r == 0) {
        uint32_t length = 0;
        process_non_identical(st, out.codes, &length, ch.bytes, static_cast<uint32_t>(ch.len),
                              ucs4.units, ucs4.len);
        out.count = to_count(length);
    } else if (!process_illegal_input(st, out.codes, &out.count, ch.bytes, ch.len)) {
        st->_errno = EILSEQ;
        return CharAction::stop;
    }
    return CharAction::write;
}

CharAction build_output(iconv_state *st, const ReadChar &ch, CharOutput &out) {
    switch (ch.kind) {
    case CharKind::illegal:
    case CharKind::incomplete:
        return read_error_output(st, ch, out);
    case CharKind::failed:
        return CharAction::stop;
    case CharKind::nul:
        return nul_output(st, out);
    case CharKind::no_char:
        return CharAction::skip; // saved_len keeps its value
    case CharKind::code:
        return code_output(st, ch, out);
    }
    return CharAction::stop;
}

// ---------------------------------------------------------------------------------------------
// Write and consume

// All or nothing; false when the output does not fit (E2BIG).
bool write_output(iconv_state *st, const CharOutput &out, Cursor &c) {
    generic_output_str(st, out.codes, to_bytes(out.count), &c.out, &c.out_left);
    if (st->_errno == E2BIG) return false;
    st->saved_len = 0;
    return true;
}

void consume(const iconv_state *st, Cursor &c, const ReadChar &ch, CharAction action) {
    uint32_t used = static_cast<uint32_t>(ch.len);
    if (action == CharAction::write_rest) {
        ICV_ASSERT(st->via_iconvstr);
        used = c.in_left;
    }
    c.in += used;
    c.in_left -= used;
}

// One character through the stages. False when it stays unconsumed: the call ends.
bool convert_char(iconv_state *st, Cursor &c, bool composing) {
    // The composition reader may take pending codes; a character that is not consumed leaves
    // them as it found them.
    PendingCopy before;
    if (composing) before = pending_save(st);

    const ReadChar ch = read_one(st, c, composing);
    CharOutput out;
    const CharAction action = build_output(st, ch, out);
    const bool written =
        action == CharAction::skip || (action != CharAction::stop && write_output(st, out, c));
    if (!written) {
        if (composing) pending_restore(st, before);
        return false;
    }
    consume(st, c, ch, action);
    return true;
}

// Pending hex codes are also looked at when the from-hex flags were cleared since, so that they
// reach the output in input order. Compose codes waiting from an earlier call mean that this
// character continues their sequence, which no hex form may enter.
bool tries_hex_form(const iconv_state *st, bool composing) {
    const bool waiting_compose = composing && pending_compose_len(st) > 0;
    return ((st->flags & FROM_HEX_FLAGS) || pending_hex_len(st) > 0) && !waiting_compose;
}

enum class CharStep {
    done,              // on to the next character
    end,               // end the call as the end of a call says
    pending_do_not_fit // pending codes do not fit: end the call with E2BIG at once
};

// One character off the fast lane: its checkpoint, the hex restore where it applies, then the
// stages.
CharStep general_char(iconv_state *st, Cursor &c, bool composing) {
    if (st->from_enc->save_state) st->from_enc->save_state(st->from_enc_udata);
    if (tries_hex_form(st, composing)) {
        switch (hex_restore(st, c)) {
        case HexOutcome::restored:
        case HexOutcome::text_filled_room:
            return CharStep::done;
        case HexOutcome::pending:
            return CharStep::end;
        case HexOutcome::text_does_not_fit:
            return CharStep::pending_do_not_fit;
        case HexOutcome::no_form:
            break;
        }
    }
    return convert_char(st, c, composing) ? CharStep::done : CharStep::end;
}

// The fast lane, while it can go on; false when it used up the input or the room, or when the
// next character is known and its output does not fit, which ends the call with E2BIG as the
// output stage would.
bool lane_leaves_work(iconv_state *st, Cursor &c, const FastLane &lane) {
    if (lane.usable && fast_lane_free(st) && fast_lane_run(st, c, lane) == LaneStop::no_room) {
        st->_errno = E2BIG;
        return false;
    }
    return c.in_left > 0 && c.out_left > 0;
}

} // namespace

LoopEnd convert_loop(iconv_state *st, Cursor &c) {
    FastLane lane;
    fast_lane_begin(st, lane);

    // The common characters take the fast lane; it stops at the first one that needs the
    // general path.
    auto general_path_next = [&] {
        return c.in_left > 0 && c.out_left > 0 && lane_leaves_work(st, c, lane);
    };
    if (!general_path_next()) return LoopEnd::normal;
    // A compose table, or the pair's own composition; many calls end in the lane and never ask.
    const bool composing = composes_input(st) || pair_composer(st) != nullptr;
    do {
        const CharStep s = general_char(st, c, composing);
        if (s == CharStep::end) return LoopEnd::normal;
        if (s == CharStep::pending_do_not_fit) return LoopEnd::pending_do_not_fit;
    } while (general_path_next());
    return LoopEnd::normal;
}
