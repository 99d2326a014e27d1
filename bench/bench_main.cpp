// CP949 to UTF-8 throughput of this module against the C library's iconv(3) and ICU.
#include "bench/bench_cases.h"
#include "bench/converters.h"
#include "bench/corpus.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Where each input came from and how each converter is driven, for the record of the run.
    benchmark::AddCustomContext("korean_text", bench::korean_text().note);
    benchmark::AddCustomContext("ascii", bench::ascii_text().note);
    benchmark::AddCustomContext("ksx1001_hangul", bench::ksx1001_hangul().note);
    benchmark::AddCustomContext("extended_hangul", bench::extended_hangul().note);
    benchmark::AddCustomContext("illegal_1pct", bench::illegal_mix().note);
    benchmark::AddCustomContext("module", ICV_MODULE_PATH);
    benchmark::AddCustomContext("libc", bench::libc_converter_note());
    benchmark::AddCustomContext("icu", bench::icu_converter_note());

    bench::register_cases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
