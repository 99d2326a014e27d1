// CP949 to UTF-8 and UTF-8 to CP949 throughput of this module against the C library's iconv(3),
// ICU, encoding_rs and a limit decoder, or with --ab=DIR against another build of the module.
#include "bench/bench_cases.h"
#include "bench/converters.h"
#include "bench/corpus.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Takes --ab=DIR out of the arguments, for Google Benchmark to see only its own.
std::string take_ab_option(int &argc, char **argv) {
    std::string dir;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ab=", 5) == 0)
            dir = argv[i] + 5;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return dir;
}

} // namespace

int main(int argc, char **argv) {
    const std::string other_dir = take_ab_option(argc, argv);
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
    if (other_dir.empty()) {
        benchmark::AddCustomContext("libc", bench::libc_converter_note());
        benchmark::AddCustomContext("icu", bench::icu_converter_note());
        benchmark::AddCustomContext("encoding_rs", bench::encoding_rs_converter_note());
        benchmark::AddCustomContext("limit", bench::limit_decoder_note());
    } else {
        benchmark::AddCustomContext("other", "modules loaded from " + other_dir);
    }

    bench::register_cases(other_dir);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
