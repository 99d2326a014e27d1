// The pair tests on toy2 to toy2, a conversion that maps through UCS-4.
#include "tests/engine/pair_cases.h"
#include "tests/engine/toy_encodings.h"

namespace {

const PairTraits TOY_PAIR = {
    "toy2",     &toy2_desc, &toy2_out_desc, "\xB0\xA1",
    "\xB0\xA1", 0xB0A1,     "\xB0\xA2",     "\xB0\xA2",
    0xB0A2,     0x8041,     "\xA1\xBF?",    {"\x81\x0A", "\x80\x41", "\x90\x20"},
    "\xB0",
};

} // namespace

INSTANTIATE_PAIR_SUITES(Toy, TOY_PAIR);
