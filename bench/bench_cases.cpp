#include "bench/bench_cases.h"

#include "bench/converters.h"
#include "bench/corpus.h"
#include "bench/output_check.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>

namespace bench {
namespace {

enum class Shape {
    whole,     // the whole input in one call, then a flush
    streaming, // 64 bytes of output room per call
    strings,   // one short string per call, each an independent conversion
};

constexpr size_t STREAMING_ROOM = 64;
// Streaming takes the start of its corpus only: the C library needs over ten microseconds for
// each call with so little room, and the whole corpus would take it seconds per run.
constexpr size_t STREAMING_BYTES = size_t(2) << 20;
constexpr size_t STRINGS_PER_POOL = 4096;

struct CaseDef {
    const char *name;
    Shape how;
    const Corpus &(*input)(); // whole and streaming
    size_t string_len;        // strings
    IllegalPolicy module_policy;
    IllegalPolicy peer_policy; // the peers have no hex form: they replace
};

using P = IllegalPolicy;
const CaseDef cases[] = {
    {"korean_text", Shape::whole, korean_text, 0, P::stop, P::stop},
    {"ascii", Shape::whole, ascii_text, 0, P::stop, P::stop},
    {"ksx1001_hangul", Shape::whole, ksx1001_hangul, 0, P::stop, P::stop},
    {"extended_hangul", Shape::whole, extended_hangul, 0, P::stop, P::stop},
    {"illegal_1pct_to_hex", Shape::whole, illegal_mix, 0, P::to_hex, P::replace},
    {"illegal_1pct_replace", Shape::whole, illegal_mix, 0, P::replace, P::replace},
    {"short_16", Shape::strings, nullptr, 16, P::stop, P::stop},
    {"short_256", Shape::strings, nullptr, 256, P::stop, P::stop},
    {"stream64_korean_text", Shape::streaming, korean_text, 0, P::stop, P::stop},
    {"stream64_ascii", Shape::streaming, ascii_text, 0, P::stop, P::stop},
    {"stream64_ksx1001_hangul", Shape::streaming, ksx1001_hangul, 0, P::stop, P::stop},
    {"stream64_extended_hangul", Shape::streaming, extended_hangul, 0, P::stop, P::stop},
};
constexpr size_t CASE_COUNT = std::size(cases);

enum Which : size_t { module_side, libc_side, icu_side, side_count };

// A case made ready to run: its input, its three converters, and what the check found.
struct PreparedCase {
    BytesIn input;
    const std::vector<BytesIn> *strings = nullptr;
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
bool run_discarding(const CaseDef &def, PreparedCase &pc, Converter &c) {
    size_t written = 0;
    if (def.how == Shape::whole) return c.convert(pc.input, pc.out, written);
    for (BytesIn s : *pc.strings)
        if (!c.convert_string(s, pc.out, written)) return false;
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

PreparedCase &prepare(size_t index) {
    static std::array<std::unique_ptr<PreparedCase>, CASE_COUNT> ready;
    if (ready[index]) return *ready[index];

    const CaseDef &def = cases[index];
    auto pc = std::make_unique<PreparedCase>();
    size_t out_room;
    if (def.how == Shape::strings) {
        pc->strings = &short_strings(def.string_len, STRINGS_PER_POOL).strings;
        out_room = 4 * def.string_len + 16;
    } else {
        pc->input = def.how == Shape::streaming ? corpus_prefix(def.input(), STREAMING_BYTES)
                                                : BytesIn(def.input().bytes);
        // A two-byte character writes at most 3 bytes, an illegal pair at most 12 as hex.
        out_room = pc->input.size() * (def.module_policy == IllegalPolicy::to_hex ? 6 : 2) + 64;
    }
    pc->out.resize(out_room);
    pc->conv[module_side] = make_module_converter(def.module_policy, pc->error[module_side]);
    pc->conv[libc_side] = make_libc_converter(def.peer_policy, pc->error[libc_side]);
    pc->conv[icu_side] = make_icu_converter(def.peer_policy, pc->error[icu_side]);
    for (size_t side = 0; side < side_count; ++side) {
        Converter *c = pc->conv[side].get();
        if (!c) {
            std::fprintf(stderr, "bench: %s: %s\n", def.name, pc->error[side].c_str());
        } else if (def.how != Shape::streaming) {
            pc->label[side] = c->choose_fastest([&] { return run_discarding(def, *pc, *c); });
        }
    }
    check_outputs(def, *pc);
    ready[index] = std::move(pc);
    return *ready[index];
}

void run_case(benchmark::State &state, size_t index, size_t side) {
    const CaseDef &def = cases[index];
    PreparedCase &pc = prepare(index);
    if (!pc.error[side].empty()) {
        state.SkipWithError(pc.error[side].c_str());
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
    case Shape::strings: {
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
    const char *const side_names[side_count] = {"module", "libc", "icu"};
    for (size_t index = 0; index < CASE_COUNT; ++index) {
        for (size_t side = 0; side < side_count; ++side) {
            std::string name = std::string(cases[index].name) + "/" + side_names[side];
            auto *b = benchmark::RegisterBenchmark(
                name.c_str(), [index, side](benchmark::State &s) { run_case(s, index, side); });
            b->Unit(cases[index].how == Shape::strings ? benchmark::kNanosecond
                                                       : benchmark::kMillisecond);
        }
    }
}

} // namespace bench
