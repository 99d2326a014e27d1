#include "bench/bench_cases.h"

#include "bench/converters.h"
#include "bench/corpus.h"
#include "bench/output_check.h"
#include "bench/timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef ICV_MODULE_DIR
#error "ICV_MODULE_DIR must name the directory of this build's modules"
#endif

namespace bench {
namespace {

enum class Shape {
    whole,     // the whole input in one call, then a flush
    streaming, // 64 bytes of output room per call
    strings,   // one short string per call, each an independent conversion
    threads,   // strings, on one thread and on many, each thread with converters of its own
};

constexpr size_t STREAMING_ROOM = 64;
// Streaming takes the start of its corpus only: the C library needs over ten microseconds for
// each call with so little room, and 2 MiB would take it two seconds per round.
constexpr size_t STREAMING_BYTES = size_t(256) << 10;
// Every pool of short strings holds this much text, cut in turn from the Korean text: far more
// than a branch predictor can learn, so that no converter is timed on a sequence it has learnt.
constexpr size_t STRING_POOL_BYTES = size_t(1) << 20;
// The one-shot conversions at once: one thread for each core of the machine the targets were
// set on, against a single thread.
constexpr int MANY_THREADS = 15;
// Each contestant's share of a round lasts at least this long (a threads share this long).
constexpr double SHARE_SECONDS = 0.04;

using CorpusFn = const Corpus &(*)();

struct CaseDef {
    const char *name;
    Direction dir;
    Shape how;
    CorpusFn input;    // whole and streaming
    size_t string_len; // strings and threads
    IllegalPolicy module_policy;
    IllegalPolicy peer_policy; // the peers have no hex form: they replace
    // Only builds of the module take part: the peers do not compose decomposed Hangul.
    bool module_only = false;
};

const Corpus &utf8_korean_text() {
    return as_utf8(korean_text());
}
const Corpus &utf8_korean_text_nfd() {
    return as_nfd(utf8_korean_text());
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
    {"oneshot_16_threads", TO_UTF8, Shape::threads, nullptr, 16, P::stop, P::stop},
    {"rev_korean_text", FROM_UTF8, Shape::whole, utf8_korean_text, 0, P::stop, P::stop},
    // The same text decomposed, as macOS writes it: against rev_korean_text, the cost of composing.
    {"rev_korean_text_nfd", FROM_UTF8, Shape::whole, utf8_korean_text_nfd, 0, P::stop, P::stop,
     true},
    {"rev_ascii", FROM_UTF8, Shape::whole, utf8_ascii, 0, P::stop, P::stop},
    {"rev_ksx1001_hangul", FROM_UTF8, Shape::whole, utf8_ksx1001_hangul, 0, P::stop, P::stop},
    {"rev_extended_hangul", FROM_UTF8, Shape::whole, utf8_extended_hangul, 0, P::stop, P::stop},
    {"rev_short_16", FROM_UTF8, Shape::strings, nullptr, 16, P::stop, P::stop},
};
constexpr size_t CASE_COUNT = std::size(cases);

bool strings_shape(const CaseDef &def) {
    return def.how == Shape::strings || def.how == Shape::threads;
}

const StringPool &pool_of(const CaseDef &def) {
    const size_t count = STRING_POOL_BYTES / def.string_len;
    return def.dir == Direction::to_utf8 ? short_strings(def.string_len, count)
                                         : short_utf8_strings(def.string_len, count);
}

// A converter that takes part in the cases: this module, a peer, the limit decoder, or with --ab
// the other build of the module.
struct Side {
    const char *name;
    bool is_module;  // takes the case's module policy; the peers take its peer policy
    bool valid_only; // decodes valid CP949 in whole buffers and strings, nothing else
    std::function<std::unique_ptr<Converter>(Direction, IllegalPolicy, std::string &)> make;
};

std::vector<Side> sides;

// Whether a side is in a case at all; one that is in it may still fail to run there.
bool takes_part(const Side &side, const CaseDef &def) {
    if (def.module_only && !side.is_module) return false;
    return !side.valid_only ||
           (def.dir == Direction::to_utf8 && def.peer_policy == IllegalPolicy::stop &&
            (def.how == Shape::whole || def.how == Shape::strings));
}

// One side in one case: a counter of the case's results, named after the side and, in a threads
// case, "@" and its number of threads.
struct Contestant {
    std::string name;
    const Side *side = nullptr;
    std::vector<std::unique_ptr<Converter>> conv; // one for each thread
    std::string error;                            // why it cannot run
    bool mismatch = false;
    std::string way; // the way a converter with a choice took
    size_t runs = 0; // runs of the case's unit in each share
};

// A case made ready to run: its input, its contestants, and what the check found.
struct PreparedCase {
    BytesIn input;
    const StringPool *pool = nullptr;
    size_t out_room = 0;
    std::vector<unsigned char> out;
    std::vector<Contestant> contestants;
    size_t rounds = 0; // rounds run so far
};

// One run of the case's unit of work, output discarded: the whole input, the whole input in small
// rooms, or every string of the pool.
bool run_unit(const CaseDef &def, PreparedCase &pc, Converter &c) {
    size_t written = 0;
    switch (def.how) {
    case Shape::whole:
        if (!c.convert(pc.input, pc.out, written)) return false;
        benchmark::DoNotOptimize(written);
        return true;
    case Shape::streaming:
        return c.convert_streaming(pc.input, STREAMING_ROOM, nullptr);
    case Shape::strings:
    case Shape::threads:
        for (BytesIn s : pc.pool->strings) {
            if (!c.convert_string(s, pc.out, written)) return false;
            benchmark::DoNotOptimize(written);
        }
        return true;
    }
    return false;
}

// Runs one converter once in the case's shape and returns everything it wrote.
bool run_collecting(const CaseDef &def, PreparedCase &pc, Converter &c,
                    std::vector<unsigned char> &all) {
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
        for (BytesIn s : pc.pool->strings) {
            if (!c.convert_string(s, pc.out, written)) return false;
            all.insert(all.end(), pc.out.begin(),
                       pc.out.begin() + static_cast<std::ptrdiff_t>(written));
        }
        return true;
    }
    return false;
}

// Compares each contestant's output with the first peer's that ran: the C library's, else ICU's,
// and with --ab the other build's.
void check_outputs(const CaseDef &def, PreparedCase &pc) {
    std::vector<std::vector<unsigned char>> outputs(pc.contestants.size());
    std::vector<bool> ran(pc.contestants.size(), false);
    size_t reference = pc.contestants.size();
    for (size_t i = 0; i < pc.contestants.size(); ++i) {
        Contestant &c = pc.contestants[i];
        if (!c.error.empty()) continue;
        ran[i] = run_collecting(def, pc, *c.conv[0], outputs[i]);
        if (!ran[i]) {
            c.error = c.conv[0]->error();
            std::fprintf(stderr, "bench: %s: %s: %s\n", def.name, c.name.c_str(), c.error.c_str());
            continue;
        }
        // The module's hex forms become the U+FFFD that the peers write.
        if (c.side->is_module && def.module_policy == IllegalPolicy::to_hex)
            outputs[i] = hex_forms_to_replacement(outputs[i]);
        if (reference == pc.contestants.size() && c.side != &sides[0]) reference = i;
    }
    if (reference == pc.contestants.size()) return;
    for (size_t i = 0; i < pc.contestants.size(); ++i)
        if (i != reference && ran[i])
            pc.contestants[i].mismatch = !same_output(def.name, pc.contestants[i].name.c_str(),
                                                      pc.contestants[reference].name.c_str(),
                                                      outputs[i], outputs[reference]);
}

// Prepared by the first round of the case: its input, its contestants, the check of their
// outputs, and the runs of each share.
PreparedCase &prepare(size_t index) {
    static std::array<std::unique_ptr<PreparedCase>, CASE_COUNT> ready;
    if (ready[index]) return *ready[index];

    const CaseDef &def = cases[index];
    auto pc = std::make_unique<PreparedCase>();
    if (strings_shape(def)) {
        pc->pool = &pool_of(def);
        pc->out_room = 4 * def.string_len + 16;
    } else {
        pc->input = def.how == Shape::streaming ? corpus_prefix(def.input(), STREAMING_BYTES)
                                                : BytesIn(def.input().bytes);
        // A two-byte character writes at most 3 bytes, an illegal pair at most 12 as hex.
        pc->out_room = pc->input.size() * (def.module_policy == IllegalPolicy::to_hex ? 6 : 2) + 64;
    }
    pc->out.resize(pc->out_room);

    const std::vector<int> thread_counts =
        def.how == Shape::threads ? std::vector<int>{1, MANY_THREADS} : std::vector<int>{1};
    for (const Side &side : sides) {
        if (!takes_part(side, def)) continue;
        const IllegalPolicy policy = side.is_module ? def.module_policy : def.peer_policy;
        for (int threads : thread_counts) {
            Contestant &c = pc->contestants.emplace_back();
            c.side = &side;
            c.name = def.how == Shape::threads
                         ? std::string(side.name) + "@" + std::to_string(threads)
                         : side.name;
            for (int t = 0; t < threads && c.error.empty(); ++t) {
                std::unique_ptr<Converter> conv = side.make(def.dir, policy, c.error);
                if (!conv) break;
                if (def.how != Shape::streaming)
                    c.way = conv->choose_fastest([&] { return run_unit(def, *pc, *conv); });
                c.conv.push_back(std::move(conv));
            }
            if (!c.error.empty())
                std::fprintf(stderr, "bench: %s: %s: %s\n", def.name, c.name.c_str(),
                             c.error.c_str());
        }
    }
    check_outputs(def, *pc);
    for (Contestant &c : pc->contestants)
        if (c.error.empty() && def.how != Shape::threads)
            c.runs = runs_for([&] { return run_unit(def, *pc, *c.conv[0]); }, SHARE_SECONDS);
    ready[index] = std::move(pc);
    return *ready[index];
}

// What the table needs beside the rates: why a contestant cannot run, the way it took, and
// whether its output differed, one line each.
std::string notes_of(const PreparedCase &pc) {
    std::string notes;
    for (const Contestant &c : pc.contestants) {
        if (!c.error.empty()) notes += c.name + ": error: " + c.error + "\n";
        if (!c.way.empty()) notes += c.name + ": way: " + c.way + "\n";
        if (c.mismatch) notes += c.name + ": mismatch\n";
    }
    return notes;
}

// The turns of a round: every other round takes the contestants in reverse order, so that a load
// that rises or falls during a round favours none of them over two rounds.
Contestant &in_turn(PreparedCase &pc, size_t turn) {
    const size_t count = pc.contestants.size();
    return pc.contestants[pc.rounds % 2 == 1 ? count - 1 - turn : turn];
}

// A threads round: each contestant's threads in turn for one share.
bool threads_round(benchmark::State &state, PreparedCase &pc) {
    for (size_t turn = 0; turn < pc.contestants.size(); ++turn) {
        Contestant &c = in_turn(pc, turn);
        if (!c.error.empty()) continue;
        const double calls =
            threaded_calls_per_second(c.conv, pc.pool->strings, pc.out_room, SHARE_SECONDS);
        if (calls < 0) {
            state.SkipWithError((c.name + ": a call failed in a timed run").c_str());
            return false;
        }
        const double mean_bytes = double(pc.pool->bytes.size()) / double(pc.pool->strings.size());
        state.counters[c.name] = calls * mean_bytes / 1e6;
        state.counters[c.name + " calls"] = calls / 1e6;
    }
    return true;
}

// Any other round: the runs of the case's unit that make each contestant's share are dealt out in
// turns (module, C library, ICU, ..., module, ...) and spread evenly over the round, so that every
// contestant meets each state the machine passes through in the round (other work on the same
// cores, in the same cache) in the same proportion.
bool dealt_round(benchmark::State &state, const CaseDef &def, PreparedCase &pc) {
    const size_t count = pc.contestants.size();
    size_t slices = 0;
    for (const Contestant &c : pc.contestants)
        slices = std::max(slices, c.runs);
    std::vector<double> seconds(count, 0);
    for (size_t slice = 0; slice < slices; ++slice) {
        for (size_t turn = 0; turn < count; ++turn) {
            Contestant &c = in_turn(pc, turn);
            // Of `slices` slices, a contestant of r runs takes part in r, evenly spaced.
            if (!c.error.empty() || (slice + 1) * c.runs / slices == slice * c.runs / slices)
                continue;
            const double t = time_runs([&] { return run_unit(def, pc, *c.conv[0]); }, 1);
            if (t < 0) {
                state.SkipWithError((c.name + ": " + c.conv[0]->error()).c_str());
                return false;
            }
            seconds[size_t(&c - pc.contestants.data())] += t;
        }
    }
    const size_t unit_bytes = strings_shape(def) ? pc.pool->bytes.size() : pc.input.size();
    for (size_t i = 0; i < count; ++i) {
        const Contestant &c = pc.contestants[i];
        if (!c.error.empty()) continue;
        state.counters[c.name] = double(c.runs) * double(unit_bytes) / seconds[i] / 1e6;
        if (strings_shape(def))
            state.counters[c.name + " calls"] =
                double(c.runs) * double(pc.pool->strings.size()) / seconds[i] / 1e6;
    }
    return true;
}

// One round of the case: every contestant's rate in 10^6 bytes of input per second under its
// name, and for strings 10^6 calls per second under its name and " calls".
void run_round(benchmark::State &state, size_t index) {
    const CaseDef &def = cases[index];
    PreparedCase &pc = prepare(index);
    for (auto _ : state) {
        if (!(def.how == Shape::threads ? threads_round(state, pc) : dealt_round(state, def, pc)))
            return;
        ++pc.rounds;
        // The machine's load as the round ends, since a ratio can depend on it: converters suffer
        // unequally from other work's use of the shared cache and of memory.
        double load[1];
        if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    }
    state.SetLabel(notes_of(pc));
}

void add_sides(const std::string &other_module_dir) {
    auto module_in = [](std::string dir, const char *name) {
        return [dir, name](Direction d, IllegalPolicy p, std::string &error) {
            return make_module_converter(d, p, error, dir, name);
        };
    };
    sides.push_back({"module", true, false, module_in(ICV_MODULE_DIR, "module")});
    if (!other_module_dir.empty()) {
        sides.push_back({"other", true, false, module_in(other_module_dir, "other")});
        return;
    }
    sides.push_back({"libc", false, false, make_libc_converter});
    sides.push_back({"icu", false, false, make_icu_converter});
    sides.push_back({"encoding_rs", false, false, make_encoding_rs_converter});
    sides.push_back({"limit", false, true, make_limit_decoder});
}

} // namespace

void register_cases(const std::string &other_module_dir) {
    add_sides(other_module_dir);
    for (size_t index = 0; index < CASE_COUNT; ++index) {
        const CaseDef &def = cases[index];
        if (strings_shape(def)) {
            const StringPool &pool = pool_of(def);
            benchmark::AddCustomContext(std::string("pool of ") + def.name,
                                        std::to_string(pool.strings.size()) +
                                            " strings of at most " +
                                            std::to_string(def.string_len) + " bytes, " +
                                            std::to_string(pool.bytes.size()) +
                                            " bytes in all, cut in turn from the Korean text");
        }
        // One iteration is one round; --benchmark_repetitions gives the rounds.
        benchmark::RegisterBenchmark(def.name,
                                     [index](benchmark::State &s) { run_round(s, index); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace bench
