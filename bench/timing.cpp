#include "bench/timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Strings a thread converts between two looks at the stop flag: a few microseconds.
constexpr size_t CALLS_PER_LOOK = 64;

} // namespace

double time_runs(const std::function<bool()> &unit, size_t runs) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < runs; ++i)
        if (!unit()) return -1;
    return seconds_since(start);
}

size_t runs_for(const std::function<bool()> &unit, double min_seconds) {
    // Timed over a quarter of the share at least, then scaled: two converters of like speed get
    // like numbers of runs, where doubling up to the share could give one twice the other's.
    for (size_t runs = 1;; runs *= 2) {
        const double t = time_runs(unit, runs);
        if (t < 0) return 0;
        if (t >= min_seconds / 4)
            return std::max<size_t>(1, size_t(std::ceil(min_seconds * double(runs) / t)));
    }
}

double threaded_calls_per_second(const std::vector<std::unique_ptr<Converter>> &per_thread,
                                 const std::vector<BytesIn> &strings, size_t out_room,
                                 double seconds) {
    const size_t count = per_thread.size();
    std::vector<double> rate(count, 0);
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false}, stop{false}, failed{false};
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            Converter &c = *per_thread[t];
            std::vector<unsigned char> out(out_room);
            size_t next = (t * 997) % strings.size(), written = 0, calls = 0;
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            // Each thread's rate over its own time: one that the machine holds back at the end
            // lowers only its own share.
            const Clock::time_point start = Clock::now();
            while (!stop.load(std::memory_order_relaxed)) {
                for (size_t i = 0; i < CALLS_PER_LOOK; ++i) {
                    if (!c.convert_string(strings[next], out, written)) {
                        failed.store(true);
                        return;
                    }
                    benchmark::DoNotOptimize(written);
                    if (++next == strings.size()) next = 0;
                }
                calls += CALLS_PER_LOOK;
            }
            rate[t] = double(calls) / seconds_since(start);
        });
    }
    while (ready.load() < count)
        std::this_thread::yield();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread &th : threads)
        th.join();
    if (failed.load()) return -1;
    double total = 0;
    for (double r : rate)
        total += r;
    return total;
}

} // namespace bench
