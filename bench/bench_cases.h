// The benchmark cases. Each case is one Google Benchmark benchmark whose every repetition is one
// round: each contestant converts the case's input in turn (this module, the C library, ICU,
// encoding_rs and the limit decoder; or this module and another build of it), and the round's
// rates are its counters, so that the ratios of one round are taken under the same load.
#pragma once

#include <string>

namespace bench {

// Registers every case with Google Benchmark. With `other_module_dir` the contestants are this
// module and the modules in that directory; without it, this module and the peers. The input of
// a case is built, and the outputs compared, in its first round.
void register_cases(const std::string &other_module_dir);

} // namespace bench
