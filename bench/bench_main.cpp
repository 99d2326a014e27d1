// CP949 to UTF-8 and UTF-8 to CP949 throughput of this module against the C library's iconv(3),
// ICU and encoding_rs.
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
    benchmark::AddCustomContext("nul_bytes", bench::nul_bytes().note);
    benchmark::AddCustomContext("alternating", bench::alternating().note);
    benchmark::AddCustomContext("module", "modules loaded from " ICV_MODULE_DIR);
    benchmark::AddCustomContext("libc", bench::libc_converter_note());
    benchmark::AddCustomContext("icu", bench::icu_converter_note());
    benchmark::AddCustomContext("encoding_rs", bench::encoding_rs_converter_note());

    bench::register_cases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
