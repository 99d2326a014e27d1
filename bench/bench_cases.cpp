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

enum class Shape {
    whole,     // the whole input in one call, then a flush
    streaming, // 64 bytes of output room per call
    strings,   // one short string per call, each an independent conversion
    threads,   // strings, on several threads at once, each with converters of its own
};

constexpr size_t STREAMING_ROOM = 64;
// Streaming takes the start of its corpus only: the C library needs over ten microseconds for
// each call with so little room, and the whole corpus would take it seconds per run.
constexpr size_t STREAMING_BYTES = size_t(2) << 20;
constexpr size_t STRINGS_PER_POOL = 4096;
// The one-shot conversions at once: one thread for each core of the machine the targets were
// set on, against a single thread.
constexpr int MANY_THREADS = 15;

using CorpusFn = const Corpus &(*)();

struct CaseDef {
    const char *name;
    Direction dir;
    Shape how;
    CorpusFn input;    // whole and streaming
    size_t string_len; // strings and threads
    IllegalPolicy module_policy;
    IllegalPolicy peer_policy; // the peers have no hex form: they replace
    int threads = 1;
};

const Corpus &utf8_korean_text() {
    return as_utf8(korean_text());
}
const Corpus &utf8_ascii() {
    return as_utf8(ascii_text());
}
const Corpus &utf8_ksx1001_hangul() {
    return as_utf8(ksx1001_hangul());
}
const Corpus &utf8_extended_hangul() {
    return as_utf8(extended_hangul());
}

using P = IllegalPolicy;
constexpr Direction TO_UTF8 = Direction::to_utf8;
constexpr Direction FROM_UTF8 = Direction::from_utf8;
const CaseDef cases[] = {
    {"korean_text", TO_UTF8, Shape::whole, korean_text, 0, P::stop, P::stop},
    {"ascii", TO_UTF8, Shape::whole, ascii_text, 0, P::stop, P::stop},
    {"ksx1001_hangul", TO_UTF8, Shape::whole, ksx1001_hangul, 0, P::stop, P::stop},
    {"extended_hangul", TO_UTF8, Shape::whole, extended_hangul, 0, P::stop, P::stop},
    {"nul_bytes", TO_UTF8, Shape::whole, nul_bytes, 0, P::stop, P::stop},
    {"alternating", TO_UTF8, Shape::whole, alternating, 0, P::stop, P::stop},
    {"illegal_1pct_skip", TO_UTF8, Shape::whole, illegal_mix, 0, P::skip, P::skip},
    {"illegal_1pct_drop", TO_UTF8, Shape::whole, illegal_mix, 0, P::drop, P::drop},
    {"illegal_1pct_replace", TO_UTF8, Shape::whole, illegal_mix, 0, P::replace, P::replace},
    {"illegal_1pct_to_hex", TO_UTF8, Shape::whole, illegal_mix, 0, P::to_hex, P::replace},
    {"short_16", TO_UTF8, Shape::strings, nullptr, 16, P::stop, P::stop},
    {"short_256", TO_UTF8, Shape::strings, nullptr, 256, P::stop, P::stop},
    {"stream64_korean_text", TO_UTF8, Shape::streaming, korean_text, 0, P::stop, P::stop},
    {"stream64_ascii", TO_UTF8, Shape::streaming, ascii_text, 0, P::stop, P::stop},
    {"stream64_ksx1001_hangul", TO_UTF8, Shape::streaming, ksx1001_hangul, 0, P::stop, P::stop},
    {"stream64_extended_hangul", TO_UTF8, Shape::streaming, extended_hangul, 0, P::stop, P::stop},
    {"oneshot_16_threads_1", TO_UTF8, Shape::threads, nullptr, 16, P::stop, P::stop, 1},
    {"oneshot_16_threads_15", TO_UTF8, Shape::threads, nullptr, 16, P::stop, P::stop, MANY_THREADS},
    {"rev_korean_text", FROM_UTF8, Shape::whole, utf8_korean_text, 0, P::stop, P::stop},
    {"rev_ascii", FROM_UTF8, Shape::whole, utf8_ascii, 0, P::stop, P::stop},
    {"rev_ksx1001_hangul", FROM_UTF8, Shape::whole, utf8_ksx1001_hangul, 0, P::stop, P::stop},
    {"rev_extended_hangul", FROM_UTF8, Shape::whole, utf8_extended_hangul, 0, P::stop, P::stop},
    {"rev_short_16", FROM_UTF8, Shape::strings, nullptr, 16, P::stop, P::stop},
};
constexpr size_t CASE_COUNT = std::size(cases);

enum Which : size_t { module_side, libc_side, icu_side, encoding_rs_side, side_count };
const char *const side_names[side_count] = {"module", "libc", "icu", "encoding_rs"};

std::unique_ptr<Converter> make_converter(size_t side, const CaseDef &def, std::string &error) {
    const IllegalPolicy policy = side == module_side ? def.module_policy : def.peer_policy;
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

bool strings_shape(const CaseDef &def) {
    return def.how == Shape::strings || def.how == Shape::threads;
}

// A case made ready to run: its input, its converters, and what the check found.
struct PreparedCase {
    BytesIn input;
    const std::vector<BytesIn> *strings = nullptr;
    size_t out_room = 0;
    std::array<std::unique_ptr<Converter>, side_count> conv;
    std::array<std::string, side_count> error; // why a converter cannot run
    std::array<bool, side_count> mismatch{};
    std::array<std::string, side_count> label; // the way a converter with a choice took
    std::vector<unsigned char> out;
};

// Runs one converter once in the case's shape and returns everything it wrote.
bool run_once(const CaseDef &def, PreparedCase &pc, Converter &c, std::vector<unsigned char> &all) {
    size_t written = 0;
    switch (def.how) {
    case Shape::whole:
        if (!c.convert(pc.input, pc.out, written)) return false;
        all.assign(pc.out.begin(), pc.out.begin() + static_cast<std::ptrdiff_t>(written));
        return true;
    case Shape::streaming:
        return c.convert_streaming(pc.input, STREAMING_ROOM, &all);
    case Shape::strings:
    case Shape::threads:
        for (BytesIn s : *pc.strings) {
            if (!c.convert_string(s, pc.out, written)) return false;
            all.insert(all.end(), pc.out.begin(),
                       pc.out.begin() + static_cast<std::ptrdiff_t>(written));
        }
        return true;
    }
    return false;
}

// One run of the case, output discarded: what a converter with a choice of ways is timed on.
bool run_discarding(const CaseDef &def, const PreparedCase &pc, Converter &c,
                    std::vector<unsigned char> &out) {
    size_t written = 0;
    if (def.how == Shape::whole) return c.convert(pc.input, out, written);
    for (BytesIn s : *pc.strings)
        if (!c.convert_string(s, out, written)) return false;
    return true;
}

// Compares each converter's output with the C library's (with ICU's when the C library failed).
void check_outputs(const CaseDef &def, PreparedCase &pc) {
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
    if (ran[module_side] && def.module_policy == IllegalPolicy::to_hex)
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
PreparedCase &prepare(size_t index) {
    static std::array<std::unique_ptr<PreparedCase>, CASE_COUNT> ready;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (ready[index]) return *ready[index];

    const CaseDef &def = cases[index];
    auto pc = std::make_unique<PreparedCase>();
    if (strings_shape(def)) {
        pc->strings = def.dir == Direction::to_utf8
                          ? &short_strings(def.string_len, STRINGS_PER_POOL).strings
                          : &short_utf8_strings(def.string_len, STRINGS_PER_POOL).strings;
        pc->out_room = 4 * def.string_len + 16;
    } else {
        pc->input = def.how == Shape::streaming ? corpus_prefix(def.input(), STREAMING_BYTES)
                                                : BytesIn(def.input().bytes);
        // A two-byte character writes at most 3 bytes, an illegal pair at most 12 as hex.
        pc->out_room = pc->input.size() * (def.module_policy == IllegalPolicy::to_hex ? 6 : 2) + 64;
    }
    pc->out.resize(pc->out_room);
    for (size_t side = 0; side < side_count; ++side) {
        pc->conv[side] = make_converter(side, def, pc->error[side]);
        Converter *c = pc->conv[side].get();
        if (!c) {
            std::fprintf(stderr, "bench: %s: %s: %s\n", def.name, side_names[side],
                         pc->error[side].c_str());
        } else if (def.how != Shape::streaming) {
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
void run_threads(benchmark::State &state, const CaseDef &def, const PreparedCase &pc, size_t side) {
    std::string error;
    std::unique_ptr<Converter> c = make_converter(side, def, error);
    if (!c) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<unsigned char> out(pc.out_room);
    c->choose_fastest([&] { return run_discarding(def, pc, *c, out); });
    const std::vector<BytesIn> &strings = *pc.strings;
    size_t next = (size_t(state.thread_index()) * 997) % strings.size();
    size_t written = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        BytesIn s = strings[next];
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
    const CaseDef &def = cases[index];
    PreparedCase &pc = prepare(index);
    if (!pc.error[side].empty()) {
        state.SkipWithError(pc.error[side].c_str());
        return;
    }
    if (def.how == Shape::threads) {
        state.counters["mismatch"] = pc.mismatch[side] ? 1 : 0;
        run_threads(state, def, pc, side);
        return;
    }
    Converter &c = *pc.conv[side];
    // Marks a result whose output differed from the reference, so the table can say so.
    state.counters["mismatch"] = pc.mismatch[side] ? 1 : 0;
    if (!pc.label[side].empty()) state.SetLabel(pc.label[side]);

    size_t written = 0;
    switch (def.how) {
    case Shape::whole:
        for (auto _ : state) {
            if (!c.convert(pc.input, pc.out, written)) {
                state.SkipWithError(c.error().c_str());
                break;
            }
            benchmark::DoNotOptimize(written);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pc.input.size()));
        break;
    case Shape::streaming:
        for (auto _ : state) {
            if (!c.convert_streaming(pc.input, STREAMING_ROOM, nullptr)) {
                state.SkipWithError(c.error().c_str());
                break;
            }
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pc.input.size()));
        break;
    case Shape::strings:
    case Shape::threads: {
        const std::vector<BytesIn> &strings = *pc.strings;
        size_t next = 0;
        int64_t bytes = 0;
        for (auto _ : state) {
            BytesIn s = strings[next];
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
    for (size_t index = 0; index < CASE_COUNT; ++index) {
        const CaseDef &def = cases[index];
        for (size_t side = 0; side < side_count; ++side) {
            std::string name = std::string(def.name) + "/" + side_names[side];
            auto *b = benchmark::RegisterBenchmark(
                name.c_str(), [index, side](benchmark::State &s) { run_case(s, index, side); });
            b->Unit(strings_shape(def) ? benchmark::kNanosecond : benchmark::kMillisecond);
            // Calls per second of wall time, all threads together.
            if (def.how == Shape::threads) b->Threads(def.threads)->UseRealTime();
        }
    }
}

} // namespace bench
