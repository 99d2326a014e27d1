// The steps to and from the C library's internal form (UCS-4 in the machine's byte order), and the
// steps from CP949 straight to UTF-16 and UTF-32 of either byte order, with PairCall's contract and
// units on the other side. The characters that the constant tables know (ucs4_tables.h) are
// converted here; every other one (errors, characters that CP949 lacks, the euro and registered
// signs of CP949, decomposed Hangul) goes to the pair module through a small UTF-8 buffer, so that
// it gets exactly the module's policies. The pair-module conversion is opened at the first such
// character: text that the tables know never opens one.
//
// None serves the names that restore hex forms: the module holds their codes across characters
// and calls, which only the UTF-8 steps carry.
#pragma once

#include <bit>

#include "gconv/pair_call.h"

namespace icv_gconv {

// How the other side writes a character: units of two bytes (UTF-16, a character beyond the BMP
// as a surrogate pair) or four (UCS-4, UTF-32), in either byte order.
struct UnitForm {
    unsigned width;
    bool big_endian;
};

inline constexpr UnitForm INTERNAL_FORM{4, std::endian::native == std::endian::big};
inline constexpr UnitForm UTF16LE_FORM{2, false};
inline constexpr UnitForm UTF16BE_FORM{2, true};
inline constexpr UnitForm UTF32LE_FORM{4, false};
inline constexpr UnitForm UTF32BE_FORM{4, true};

// MS-CP949 or CP949 to units of the form F. Every character that the module writes is one of
// Unicode's: the C library's steps from UCS-4 to UTF-16 and UTF-32, which the chain through the
// internal form takes, accept all of them.
template <UnitForm F> class ToUnitsCall {
  public:
    ToUnitsCall(const icv::EntryPoints &entry, uint32_t flags, bool ignore_illegal)
        : pair_(entry, flags, ignore_illegal) {}

    bool open(const Carried &) { return true; }
    // As PairCall::convert; *skip counts bytes of output (whole characters).
    int convert(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                unsigned char *out_end, uint16_t *skip);
    bool restart(const Carried &carried, bool dropping) {
        return !pair_.is_open() || pair_.restart(carried, dropping);
    }
    // The CP949 reader holds nothing at the end of its input.
    bool write_held(unsigned char **, unsigned char *) { return true; }
    size_t held_input(const unsigned char *) const { return 0; }
    bool take_pending(Carried *carried) { return pair_.take_pending(carried); }
    size_t irreversible() const { return pair_.irreversible(); }
    void set_irreversible(size_t n) { pair_.set_irreversible(n); }
    bool ignored() const { return pair_.ignored(); }
    bool dropping() const { return pair_.dropping(); }

  private:
    int by_module(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                  unsigned char *out_end, uint16_t *skip);

    PairCall pair_;
};

// UCS-4 to MS-CP949 or CP949. A unit that UTF-8 cannot carry (a surrogate, a value above
// 0x7FFFFFFF) is illegal input of the step, as it is to the C library's step from its internal
// form to UTF-8: "?" under //TRANSLIT, else dropped under //IGNORE, and either way counted as
// irreversible. A unit cut by the end of the input is incomplete.
class FromUcs4Call {
  public:
    FromUcs4Call(const icv::EntryPoints &entry, uint32_t flags, bool ignore_illegal)
        : pair_(entry, flags, ignore_illegal), ignore_(ignore_illegal),
          translit_((flags & NON_ID_TRANSLIT) != 0) {}

    bool open(const Carried &) { return true; }
    int convert(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                unsigned char *out_end, uint16_t *skip);
    bool restart(const Carried &carried, bool dropping) {
        hold_ = nullptr;
        l_last_ = false;
        return !pair_.is_open() || pair_.restart(carried, dropping);
    }
    bool write_held(unsigned char **out, unsigned char *out_end) {
        return !pair_.is_open() || pair_.write_held(out, out_end);
    }
    // The bytes before `end` of what the module holds (a Hangul L, or L V, that waits for what
    // follows).
    size_t held_input(const unsigned char *end) const {
        return hold_ != nullptr ? static_cast<size_t>(end - hold_) : 0;
    }
    bool take_pending(Carried *carried) { return pair_.take_pending(carried); }
    size_t irreversible() const { return pair_.irreversible() + dropped_; }
    void set_irreversible(size_t n) {
        dropped_ = 0;
        pair_.set_irreversible(n);
    }
    bool ignored() const { return pair_.ignored() || (!translit_ && dropped_ > 0); }
    bool dropping() const { return pair_.dropping(); }

  private:
    int by_module(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                  unsigned char *out_end, uint16_t *skip);
    int stop_before(const unsigned char **in, unsigned char **out, unsigned char *out_end, int err);

    PairCall pair_;
    bool ignore_;
    bool translit_;
    // Where the sequence that the module may hold began (an L, taken by an earlier call of the
    // module), or null; and whether the last unit it took was an L, which a V extends.
    const unsigned char *hold_ = nullptr;
    bool l_last_ = false;
    size_t dropped_ = 0; // units that UTF-8 cannot carry, dropped or written as "?"
};

} // namespace icv_gconv
