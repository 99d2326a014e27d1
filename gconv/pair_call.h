// One conversion of a pair module, open for the length of one gconv() call, driven with pointer
// ranges of any size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gconv/carried_state.h"
#include "host/module_loader_core.h"

namespace icv_gconv {

// The largest count handed to the pair module in one call: its counts are 32-bit. A build for
// the tests makes it small; it stays above the output of any one character.
#ifndef ICV_GCONV_SLICE_LIMIT
#define ICV_GCONV_SLICE_LIMIT 0xFFFFFFFFu
#endif

class PairCall {
  public:
    // `ignore_illegal` is the descriptor's //IGNORE.
    PairCall(const icv::EntryPoints &entry, uint32_t flags, bool ignore_illegal);
    ~PairCall();
    PairCall(const PairCall &) = delete;
    PairCall &operator=(const PairCall &) = delete;

    // Opens the module's conversion and feeds it the carried hex codes. False when it cannot
    // (the module is out of memory).
    bool open(const Carried &carried);
    bool is_open() const { return cd_ != nullptr; }

    // Converts [*in, in_end) into [*out, out_end) as far as it goes, dropping the first `*skip`
    // bytes of output (which are counted down). Returns 0 when all input was taken, else the
    // module's errno: E2BIG, EILSEQ or EINVAL with the input at that character. Under //IGNORE,
    // illegal input is dropped instead, and ignored() tells whether any was.
    int convert(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                unsigned char *out_end, uint16_t *skip);

    // Goes back to the state of a fresh open fed with `carried`, with illegal input dropped when
    // `dropping`, for a second run over the same input. False when the carried codes do not go
    // back in.
    bool restart(const Carried &carried, bool dropping);

    // Writes what the conversion still holds at the end of its input (a Hangul L, or L V, that
    // waits for what follows) into [*out, out_end) and counts what of it was irreversible.
    // False, with nothing written or counted, when it does not fit.
    bool write_held(unsigned char **out, unsigned char *out_end);

    // Takes the codes of an unfinished hex form out of the conversion, as text into `carried`.
    bool take_pending(Carried *carried);

    size_t irreversible() const { return irreversible_; }
    void set_irreversible(size_t n) { irreversible_ = n; }
    bool ignored() const { return ignored_; }
    bool dropping() const { return dropping_; }

  private:
    int convert_sliced(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                       unsigned char *out_end);
    int convert_ignoring(const unsigned char **in, const unsigned char *in_end, unsigned char **out,
                         unsigned char *out_end);
    bool feed(const Carried &carried);
    void set_dropping(bool on);

    const icv::EntryPoints &entry_;
    uint32_t flags_;
    bool ignore_illegal_;
    void *cd_ = nullptr;
    size_t irreversible_ = 0;
    bool ignored_ = false;
    bool dropping_ = false;
};

} // namespace icv_gconv
