#include "bench/bench_cases.h"

#include "bench/converters.h"
#include "bench/corpus.h"
#include "bench/output_check.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

namespace bench {
namespace {

enum class shape {
    whole,     // the whole input in one call, then a flush
    streaming, // 64 bytes of output room per call
    strings,   // one short string per call, each an independent conversion
    threads,   // strings, on several threads at once, each with converters of its own
};

constexpr size_t streaming_room = 64;
// Streaming takes the start of its corpus only: the C library needs over ten microseconds for
// each call with so little room, and the whole corpus would take it seconds per run.
constexpr size_t streaming_bytes = size_t(2) << 20;
constexpr size_t strings_per_pool = 4096;
// The one-shot conversions at once: one thread for each core of the machine the targets were
// set on, against a single thread.
constexpr int many_threads = 15;

using corpus_fn = const corpus &(*)();

struct case_def {
    const char *name;
    direction dir;
    shape how;
    corpus_fn input;   // whole and streaming
    size_t string_len; // strings and threads
    illegal_policy module_policy;
    illegal_policy peer_policy; // the peers have no hex form: they replace
    int threads = 1;
};

const corpus &utf8_korean_text() {
    return as_utf8(korean_text());
}
const corpus &utf8_ascii() {
    return as_utf8(ascii_text());
}
const corpus &utf8_ksx1001_hangul() {
    return as_utf8(ksx1001_hangul());
}
const corpus &utf8_extended_hangul() {
    return as_utf8(extended_hangul());
}

using P = illegal_policy;
constexpr direction to_utf8 = direction::to_utf8;
constexpr direction from_utf8 = direction::from_utf8;
const case_def cases[] = {
    {"korean_text", to_utf8, shape::whole, korean_text, 0, P::stop, P::stop},
    {"ascii", to_utf8, shape::whole, ascii_text, 0, P::stop, P::stop},
    {"ksx1001_hangul", to_utf8, shape::whole, ksx1001_hangul, 0, P::stop, P::stop},
    {"extended_hangul", to_utf8, shape::whole, extended_hangul, 0, P::stop, P::stop},
    {"nul_bytes", to_utf8, shape::whole, nul_bytes, 0, P::stop, P::stop},
    {"alternating", to_utf8, shape::whole, alternating, 0, P::stop, P::stop},
    {"illegal_1pct_skip", to_utf8, shape::whole, illegal_mix, 0, P::skip, P::skip},
    {"illegal_1pct_drop", to_utf8, shape::whole, illegal_mix, 0, P::drop, P::drop},
    {"illegal_1pct_replace", to_utf8, shape::whole, illegal_mix, 0, P::replace, P::replace},
    {"illegal_1pct_to_hex", to_utf8, shape::whole, illegal_mix, 0, P::to_hex, P::replace},
    {"short_16", to_utf8, shape::strings, nullptr, 16, P::stop, P::stop},
    {"short_256", to_utf8, shape::strings, nullptr, 256, P::stop, P::stop},
    {"stream64_korean_text", to_utf8, shape::streaming, korean_text, 0, P::stop, P::stop},
    {"stream64_ascii", to_utf8, shape::streaming, ascii_text, 0, P::stop, P::stop},
    {"stream64_ksx1001_hangul", to_utf8, shape::streaming, ksx1001_hangul, 0, P::stop, P::stop},
    {"stream64_extended_hangul", to_utf8, shape::streaming, extended_hangul, 0, P::stop, P::stop},
    {"oneshot_16_threads_1", to_utf8, shape::threads, nullptr, 16, P::stop, P::stop, 1},
    {"oneshot_16_threads_15", to_utf8, shape::threads, nullptr, 16, P::stop, P::stop, many_threads},
    {"rev_korean_text", from_utf8, shape::whole, utf8_korean_text, 0, P::stop, P::stop},
    {"rev_ascii", from_utf8, shape::whole, utf8_ascii, 0, P::stop, P::stop},
    {"rev_ksx1001_hangul", from_utf8, shape::whole, utf8_ksx1001_hangul, 0, P::stop, P::stop},
    {"rev_extended_hangul", from_utf8, shape::whole, utf8_extended_hangul, 0, P::stop, P::stop},
    {"rev_short_16", from_utf8, shape::strings, nullptr, 16, P::stop, P::stop},
};
constexpr size_t case_count = std::size(cases);

enum which : size_t { module_side, libc_side, icu_side, encoding_rs_side, side_count };
const char *const side_names[side_count] = {"module", "libc", "icu", "encoding_rs"};

std::unique_ptr<converter> make_converter(size_t side, const case_def &def, std::string &error) {
    const illegal_policy policy = side == module_side ? def.module_policy : def.peer_policy;
    switch (side) {
    case module_side:
        return make_module_converter(def.dir, policy, error);
    case libc_side:
        return make_libc_converter(def.dir, policy, error);
    case icu_side:
        return make_icu_converter(def.dir, policy, error);
    default:
        return make_encoding_rs_converter(def.dir, policy, error);
    }
}

bool strings_shape(const case_def &def) {
    return def.how == shape::strings || def.how == shape::threads;
}

// A case made ready to run: its input, its converters, and what the check found.
struct prepared_case {
    bytes_in input;
    const std::vector<bytes_in> *strings = nullptr;
    size_t out_room = 0;
    std::array<std::unique_ptr<converter>, side_count> conv;
    std::array<std::string, side_count> error; // why a converter cannot run
    std::array<bool, side_count> mismatch{};
    std::array<std::string, side_count> label; // the way a converter with a choice took
    std::vector<unsigned char> out;
};

// Runs one converter once in the case's shape and returns everything it wrote.
bool run_once(const case_def &def, prepared_case &pc, converter &c,
              std::vector<unsigned char> &all) {
    size_t written = 0;
    switch (def.how) {
    case shape::whole:
        if (!c.convert(pc.input, pc.out, written)) return false;
        all.assign(pc.out.begin(), pc.out.begin() + static_cast<std::ptrdiff_t>(written));
        return true;
    case shape::streaming:
        return c.convert_streaming(pc.input, streaming_room, &all);
    case shape::strings:
    case shape::threads:
        for (bytes_in s : *pc.strings) {
            if (!c.convert_string(s, pc.out, written)) return false;
            all.insert(all.end(), pc.out.begin(),
                       pc.out.begin() + static_cast<std::ptrdiff_t>(written));
        }
        return true;
    }
    return false;
}

// One run of the case, output discarded: what a converter with a choice of ways is timed on.
bool run_discarding(const case_def &def, const prepared_case &pc, converter &c,
                    std::vector<unsigned char> &out) {
    size_t written = 0;
    if (def.how == shape::whole) return c.convert(pc.input, out, written);
    for (bytes_in s : *pc.strings)
        if (!c.convert_string(s, out, written)) return false;
    return true;
}

// Compares each converter's output with the C library's (with ICU's when the C library failed).
void check_outputs(const case_def &def, prepared_case &pc) {
    std::array<std::vector<unsigned char>, side_count> outputs;
    std::array<bool, side_count> ran{};
    for (size_t side = 0; side < side_count; ++side) {
        if (!pc.conv[side]) continue;
        ran[side] = run_once(def, pc, *pc.conv[side], outputs[side]);
        if (!ran[side]) {
            pc.error[side] = pc.conv[side]->error();
            std::fprintf(stderr, "bench: %s: %s: %s\n", def.name, pc.conv[side]->name(),
                         pc.error[side].c_str());
        }
    }
    if (ran[module_side] && def.module_policy == illegal_policy::to_hex)
        outputs[module_side] = hex_forms_to_replacement(outputs[module_side]);
    size_t reference = ran[libc_side] ? libc_side : icu_side;
    if (!ran[reference]) return;
    for (size_t side = 0; side < side_count; ++side)
        if (side != reference && ran[side])
            pc.mismatch[side] =
                !same_output(def.name, pc.conv[side]->name(), pc.conv[reference]->name(),
                             outputs[side], outputs[reference]);
}

// Prepared by the first run of the case; the threads of a threads case all ask at once.
prepared_case &prepare(size_t index) {
    static std::array<std::unique_ptr<prepared_case>, case_count> ready;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (ready[index]) return *ready[index];

    const case_def &def = cases[index];
    auto pc = std::make_unique<prepared_case>();
    if (strings_shape(def)) {
        pc->strings = def.dir == direction::to_utf8
                          ? &short_strings(def.string_len, strings_per_pool).strings
                          : &short_utf8_strings(def.string_len, strings_per_pool).strings;
        pc->out_room = 4 * def.string_len + 16;
    } else {
        pc->input = def.how == shape::streaming ? corpus_prefix(def.input(), streaming_bytes)
                                                : bytes_in(def.input().bytes);
        // A two-byte character writes at most 3 bytes, an illegal pair at most 12 as hex.
        pc->out_room =
            pc->input.size() * (def.module_policy == illegal_policy::to_hex ? 6 : 2) + 64;
    }
    pc->out.resize(pc->out_room);
    for (size_t side = 0; side < side_count; ++side) {
        pc->conv[side] = make_converter(side, def, pc->error[side]);
        converter *c = pc->conv[side].get();
        if (!c) {
            std::fprintf(stderr, "bench: %s: %s: %s\n", def.name, side_names[side],
                         pc->error[side].c_str());
        } else if (def.how != shape::streaming) {
            pc->label[side] =
                c->choose_fastest([&] { return run_discarding(def, *pc, *c, pc->out); });
        }
    }
    check_outputs(def, *pc);
    ready[index] = std::move(pc);
    return *ready[index];
}

// Every thread of a threads case converts with converters of its own, started at its own place
// in the pool of strings.
void run_threads(benchmark::State &state, const case_def &def, const prepared_case &pc,
                 size_t side) {
    std::string error;
    std::unique_ptr<converter> c = make_converter(side, def, error);
    if (!c) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<unsigned char> out(pc.out_room);
    c->choose_fastest([&] { return run_discarding(def, pc, *c, out); });
    const std::vector<bytes_in> &strings = *pc.strings;
    size_t next = (size_t(state.thread_index()) * 997) % strings.size();
    size_t written = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes_in s = strings[next];
        if (++next == strings.size()) next = 0;
        if (!c->convert_string(s, out, written)) {
            state.SkipWithError(c->error().c_str());
            break;
        }
        benchmark::DoNotOptimize(written);
        bytes += int64_t(s.size());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void run_case(benchmark::State &state, size_t index, size_t side) {
    const case_def &def = cases[index];
    prepared_case &pc = prepare(index);
    if (!pc.error[side].empty()) {
        state.SkipWithError(pc.error[side].c_str());
        return;
    }
    if (def.how == shape::threads) {
        state.counters["mismatch"] = pc.mismatch[side] ? 1 : 0;
        run_threads(state, def, pc, side);
        return;
    }
    converter &c = *pc.conv[side];
    // Marks a result whose output differed from the reference, so the table can say so.
    state.counters["mismatch"] = pc.mismatch[side] ? 1 : 0;
    if (!pc.label[side].empty()) state.SetLabel(pc.label[side]);

    size_t written = 0;
    switch (def.how) {
    case shape::whole:
        for (auto _ : state) {
            if (!c.convert(pc.input, pc.out, written)) {
                state.SkipWithError(c.error().c_str());
                break;
            }
            benchmark::DoNotOptimize(written);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pc.input.size()));
        break;
    case shape::streaming:
        for (auto _ : state) {
            if (!c.convert_streaming(pc.input, streaming_room, nullptr)) {
                state.SkipWithError(c.error().c_str());
                break;
            }
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pc.input.size()));
        break;
    case shape::strings:
    case shape::threads: {
        const std::vector<bytes_in> &strings = *pc.strings;
        size_t next = 0;
        int64_t bytes = 0;
        for (auto _ : state) {
            bytes_in s = strings[next];
            if (++next == strings.size()) next = 0;
            if (!c.convert_string(s, pc.out, written)) {
                state.SkipWithError(c.error().c_str());
                break;
            }
            benchmark::DoNotOptimize(written);
            bytes += int64_t(s.size());
        }
        state.SetBytesProcessed(bytes);
        state.SetItemsProcessed(int64_t(state.iterations()));
        break;
    }
    }
}

} // namespace

void register_cases() {
    for (size_t index = 0; index < case_count; ++index) {
        const case_def &def = cases[index];
        for (size_t side = 0; side < side_count; ++side) {
            std::string name = std::string(def.name) + "/" + side_names[side];
            auto *b = benchmark::RegisterBenchmark(
                name.c_str(), [index, side](benchmark::State &s) { run_case(s, index, side); });
            b->Unit(strings_shape(def) ? benchmark::kNanosecond : benchmark::kMillisecond);
            // Calls per second of wall time, all threads together.
            if (def.how == shape::threads) b->Threads(def.threads)->UseRealTime();
        }
    }
}

} // namespace bench
