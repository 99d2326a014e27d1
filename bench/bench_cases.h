// The benchmark cases: each converts one input, CP949 to UTF-8, with this module, the C library
// and ICU, under benchmarks named "<case>/module", "<case>/libc" and "<case>/icu".
#pragma once

namespace bench {

// Registers every case with Google Benchmark. The input of a case is built, and the three
// outputs compared, the first time one of its benchmarks runs.
void register_cases();

} // namespace bench
