// The bridge into the C library's own iconv: a gconv module whose steps convert between the
// MS-CP949 names and UTF-8 or the C library's internal form, and from them to UTF-16 and UTF-32,
// by driving the pair modules.
//
// Steps are shared by every descriptor of the same conversion, across threads, and the C library
// never tells a module that a descriptor is closed. So the step keeps only what is constant (the
// loaded pair module and the flags its name selects), and each gconv() call that needs a
// pair-module conversion opens one of its own and closes it before it returns; what must outlive
// a call travels in the descriptor's mbstate_t (carried_state.h).
#include <dlfcn.h>
#include <errno.h>
#include <gconv.h>
#include <stdlib.h>
#include <string.h>

#include "gconv/carried_state.h"
#include "gconv/pair_call.h"
#include "gconv/pair_module.h"
#include "gconv/step_kinds.h"
#include "gconv/ucs4_call.h"

#define GCONV_EXPORT extern "C" __attribute__((visibility("default")))

GCONV_EXPORT int gconv_init(struct __gconv_step *step);
GCONV_EXPORT void gconv_end(struct __gconv_step *step);
GCONV_EXPORT int gconv(struct __gconv_step *step, struct __gconv_step_data *data,
                       const unsigned char **inptrp, const unsigned char *inend,
                       unsigned char **outbufstart, size_t *irreversible, int do_flush,
                       int consume_incomplete);

namespace icv_gconv {

namespace {

struct StepData;

using ConvertFct = int (*)(const StepData *sd, __gconv_step *step, __gconv_step_data *data,
                           const unsigned char **inptrp, const unsigned char *inend,
                           unsigned char **outbufstart, size_t *irreversible,
                           int consume_incomplete);

struct StepData {
    PairModule module;
    StepKind kind;
    ConvertFct convert; // the conversion of the step's kind
    // A conversion of the module held open for the life of the step, unused: the module shares
    // its load of the transliteration library among its open conversions and unloads it when
    // the last one closes, so without it each call, which opens and closes a conversion of its
    // own, would load and unload the library (tens of microseconds).
    void *keeper;
};

// The function of the step after `step`. The C library's built-in steps are called through
// their function. The one of a step loaded from a shared object is kept mangled by the C
// library, so it is looked up in that object, loaded already, by the path that the step names;
// the bridge's own steps are called directly.
class NextStep {
  public:
    // No step, no function.
    explicit NextStep(const __gconv_step *step) {
        if (step == nullptr) return;
        const __gconv_step *next = step + 1;
        if (next->__shlib_handle == nullptr) {
            fct_ = next->__fct;
        } else if (next->__shlib_handle == step->__shlib_handle) {
            fct_ = gconv;
        } else if (next->__modname != nullptr &&
                   (handle_ = dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD)) != nullptr) {
            fct_ = reinterpret_cast<__gconv_fct>(dlsym(handle_, "gconv"));
        }
    }
    ~NextStep() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    NextStep(const NextStep &) = delete;
    NextStep &operator=(const NextStep &) = delete;
    __gconv_fct get() const { return fct_; }

  private:
    void *handle_ = nullptr;
    __gconv_fct fct_ = nullptr;
};

int gconv_status(int err) {
    switch (err) {
    case 0:
        return __GCONV_EMPTY_INPUT;
    case E2BIG:
        return __GCONV_FULL_OUTPUT;
    case EILSEQ:
        return __GCONV_ILLEGAL_INPUT;
    case EINVAL:
        return __GCONV_INCOMPLETE_INPUT;
    default:
        return __GCONV_ILLEGAL_DESCRIPTOR;
    }
}

size_t smaller(size_t a, size_t b) {
    return a < b ? a : b;
}

// The C library's iconv() takes only its own few results and asserts on any other. A pair
// conversion that cannot be opened (no memory) or a step that cannot be reached is reported as
// a bad descriptor (EBADF), which every caller treats as the end of the conversion.
constexpr int CANNOT_RUN = __GCONV_ILLEGAL_DESCRIPTOR;

constexpr ptrdiff_t HAND_ON_ROUND = 8192;

// The bytes of what a UTF-8 to CP949 conversion holds at the end of [from, end): an L V, or an L,
// of the conjoining jamo (three-byte forms E1 84 80..E1 84 92 and E1 85 A1..E1 85 B5).
size_t held_input(const PairCall &, const unsigned char *from, const unsigned char *end) {
    auto is_at = [&](size_t back, unsigned char second, unsigned char low, unsigned char high) {
        if (static_cast<size_t>(end - from) < back) return false;
        const unsigned char *p = end - back;
        return p[0] == 0xE1 && p[1] == second && p[2] >= low && p[2] <= high;
    };
    const bool l_at_end = is_at(3, 0x84, 0x80, 0x92);
    const bool l_v_at_end = is_at(3, 0x85, 0xA1, 0xB5) && is_at(6, 0x84, 0x80, 0x92);
    return l_v_at_end ? 6 : l_at_end ? 3 : 0;
}

template <class Call>
size_t held_input(const Call &call, const unsigned char *, const unsigned char *end) {
    return call.held_input(end);
}

// One conversion call with a pair-module conversion of kind Call: PairCall on the UTF-8 side,
// ToUnitsCall or FromUcs4Call on the side of units.
template <class Call>
int convert(const StepData *sd, __gconv_step *step, __gconv_step_data *data,
            const unsigned char **inptrp, const unsigned char *inend, unsigned char **outbufstart,
            size_t *irreversible, int consume_incomplete) {
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    // With outbufstart the caller takes the output itself, and nothing is handed on.
    const bool hand_on = !last && outbufstart == nullptr;
    const NextStep next_step(hand_on ? step : nullptr);
    const __gconv_fct next = next_step.get();
    if (hand_on && next == nullptr) return CANNOT_RUN;

    const unsigned char *in = *inptrp;
    if (in == inend) return __GCONV_EMPTY_INPUT;
    unsigned char *const out_start = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    unsigned char *const out_end = data->__outbufend;
    unsigned char *out = out_start;

    uint32_t flags = sd->kind.flags;
    // The C library passes //TRANSLIT on only to steps after one from its internal form: a
    // direct UTF-8 to MS-CP949 conversion never sees it.
    if ((data->__flags & __GCONV_TRANSLIT) != 0 && sd->kind.direction == Direction::from_utf8)
        flags |= NON_ID_TRANSLIT;
    Carried carried = load_carried(data->__statep);
    Call call(sd->module.entry, flags, (data->__flags & __GCONV_IGNORE_ERRORS) != 0);
    if (!call.open(carried)) return CANNOT_RUN;

    int status;
    for (;;) {
        const unsigned char *const round_in = in;
        const Carried round_carried = carried;
        const bool round_dropping = call.dropping();
        const size_t round_irreversible = call.irreversible();
        // A round that hands on writes a few thousand characters at most: when the next step
        // fills the caller's buffer sooner, what it did not take is converted a second time.
        unsigned char *const round_end =
            hand_on && out_end - out_start > HAND_ON_ROUND ? out_start + HAND_ON_ROUND : out_end;
        status = gconv_status(call.convert(&in, inend, &out, round_end, &carried.skip));
        if (!hand_on) break;

        if (out > out_start) {
            const unsigned char *taken = out_start;
            const int result =
                next(step + 1, data + 1, &taken, out, nullptr, irreversible, 0, consume_incomplete);
            if (result != __GCONV_EMPTY_INPUT) {
                if (taken != out) {
                    // The next step stopped inside this round's output. Run the round again up
                    // to where it stopped, so that the input stands at the first character whose
                    // output it did not take whole, and remember how much of that it took.
                    in = round_in;
                    out = out_start;
                    carried = round_carried;
                    call.set_irreversible(round_irreversible);
                    if (!call.restart(round_carried, round_dropping)) return CANNOT_RUN;
                    unsigned char *const limit = out_start + (taken - out_start);
                    call.convert(&in, inend, &out, limit, &carried.skip);
                    carried.skip = static_cast<uint16_t>(carried.skip + (limit - out));
                }
                status = result;
            } else if (status == __GCONV_FULL_OUTPUT) {
                status = __GCONV_OK; // all of it taken: another round
            }
        }
        if (status != __GCONV_OK) break;
        out = out_start;
    }

    // A descriptor carries no codes but those of a hex form: what the pair conversion holds at
    // the end of the input (decomposed Hangul that the next input might extend) is written
    // now, so that none of it is lost. It composes across one call's input only. When it does
    // not fit, its input is given back, and the caller's next call converts it again.
    if (status == __GCONV_EMPTY_INPUT && !hand_on && (flags & FROM_HEX_FLAGS) == 0 &&
        !call.write_held(&out, out_end)) {
        in -= held_input(call, *inptrp, in);
        status = __GCONV_FULL_OUTPUT;
    }
    if (outbufstart != nullptr)
        *outbufstart = out;
    else if (last)
        data->__outbuf = out;
    *inptrp = in;
    if (!call.take_pending(&carried)) status = __GCONV_ILLEGAL_INPUT; // more than a hex form
    store_carried(data->__statep, carried);
    if (irreversible != nullptr) *irreversible += call.irreversible();
    if (call.ignored() && status == __GCONV_EMPTY_INPUT) status = __GCONV_ILLEGAL_INPUT;
    ++data->__invocation_counter;
    return status;
}

ConvertFct convert_of(const StepKind &kind) {
    switch (kind.side) {
    case Side::utf8:
        return convert<PairCall>;
    case Side::internal:
        return kind.direction == Direction::to_utf8 ? convert<ToUnitsCall<INTERNAL_FORM>>
                                                    : convert<FromUcs4Call>;
    case Side::utf16le:
        return convert<ToUnitsCall<UTF16LE_FORM>>;
    case Side::utf16be:
        return convert<ToUnitsCall<UTF16BE_FORM>>;
    case Side::utf32le:
        return convert<ToUnitsCall<UTF32LE_FORM>>;
    case Side::utf32be:
        return convert<ToUnitsCall<UTF32BE_FORM>>;
    }
    return nullptr;
}

// The bytes of a unit on the other side of the step: one of UTF-8, two of UTF-16, four else.
int unit_width(Side side) {
    return side == Side::utf8 ? 1 : side == Side::utf16le || side == Side::utf16be ? 2 : 4;
}

// A call without input. With an output buffer (do_flush 1) the waiting hex codes are written
// as the text they are, ASCII and so the same bytes on either side, less what a following step
// took already; without one (do_flush 2) they are dropped. Either way the following steps are
// flushed in turn, and the descriptor starts afresh: a reset also forgets the part of a
// character's output that a following step took, since that character is still in the caller's
// input and a caller that resets starts over.
int flush(__gconv_step *step, __gconv_step_data *data, size_t *irreversible, int do_flush,
          int consume_incomplete) {
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    const NextStep next_step(last ? nullptr : step);
    const __gconv_fct next = next_step.get();
    if (!last && next == nullptr) return CANNOT_RUN;
    Carried carried = load_carried(data->__statep);
    int status = __GCONV_OK;
    if (do_flush == 1) {
        const size_t skip = smaller(carried.skip, carried.text_len);
        const size_t n = carried.text_len - skip;
        unsigned char *const out_start = data->__outbuf;
        if (n > static_cast<size_t>(data->__outbufend - out_start)) return __GCONV_FULL_OUTPUT;
        if (n > 0) memcpy(out_start, carried.text + skip, n);
        unsigned char *const out = out_start + n;
        if (last) {
            data->__outbuf = out;
        } else {
            if (out > out_start) {
                const unsigned char *taken = out_start;
                const int result = next(step + 1, data + 1, &taken, out, nullptr, irreversible, 0,
                                        consume_incomplete);
                if (result != __GCONV_EMPTY_INPUT) {
                    if (taken != out) {
                        // Some of the text went on: the rest waits for a flush with more room.
                        carried.skip =
                            static_cast<uint16_t>(skip + static_cast<size_t>(taken - out_start));
                        store_carried(data->__statep, carried);
                        return result;
                    }
                    status = result;
                }
            }
            if (status == __GCONV_OK)
                status = next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, 1,
                              consume_incomplete);
        }
    } else if (!last) {
        status = next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush,
                      consume_incomplete);
    }
    store_carried(data->__statep, Carried{});
    return status;
}

} // namespace

} // namespace icv_gconv

using namespace icv_gconv;

GCONV_EXPORT int gconv_init(struct __gconv_step *step) {
    StepKind kind;
    if (!find_step_kind(step->__from_name, step->__to_name, &kind)) return __GCONV_NOCONV;
    auto *sd = static_cast<StepData *>(calloc(1, sizeof(StepData)));
    if (sd == nullptr) return __GCONV_NOMEM;
    sd->kind = kind;
    sd->convert = convert_of(kind);
    if (!load_pair_module(kind.direction, kind.encoding, &sd->module)) {
        free(sd);
        return __GCONV_NOCONV;
    }
    sd->keeper = sd->module.entry.open_attr(kind.flags, nullptr);
    step->__data = sd;
    // A CP949 character is one or two bytes, a UTF-8 one (old long forms included) one to six,
    // one of the internal form four; the most that one character writes is a hex form of six
    // codes for each of its bytes (of UTF-8, for a unit), each code one unit.
    const int unit = unit_width(kind.side);
    if (kind.direction == Direction::to_utf8) {
        step->__min_needed_from = 1;
        step->__max_needed_from = 2;
        step->__min_needed_to = unit;
        step->__max_needed_to = 12 * unit;
    } else {
        step->__min_needed_from = unit;
        step->__max_needed_from = kind.side == Side::internal ? 4 : 6;
        step->__min_needed_to = 1;
        step->__max_needed_to = 36;
    }
    // Only the names that restore hex forms hold anything between calls.
    step->__stateful = (kind.flags & FROM_HEX_FLAGS) != 0 ? 1 : 0;
    return __GCONV_OK;
}

GCONV_EXPORT void gconv_end(struct __gconv_step *step) {
    auto *sd = static_cast<StepData *>(step->__data);
    if (sd == nullptr) return;
    if (sd->keeper != ICV_BAD_HANDLE) sd->module.entry.close(sd->keeper);
    unload_pair_module(&sd->module);
    free(sd);
    step->__data = nullptr;
}

GCONV_EXPORT int gconv(struct __gconv_step *step, struct __gconv_step_data *data,
                       const unsigned char **inptrp, const unsigned char *inend,
                       unsigned char **outbufstart, size_t *irreversible, int do_flush,
                       int consume_incomplete) {
    // The pair module sets errno on every call; the caller's errno is the C library's to set.
    const int saved_errno = errno;
    const auto *sd = static_cast<const StepData *>(step->__data);
    const int status = do_flush != 0 ? flush(step, data, irreversible, do_flush, consume_incomplete)
                                     : sd->convert(sd, step, data, inptrp, inend, outbufstart,
                                                   irreversible, consume_incomplete);
    errno = saved_errno;
    return status;
}
