// Timing of one contestant's share of a round. Each share is long enough that the clock and a
// short preemption do not count, and short enough that a round visits every contestant while the
// machine's load stays the same.
#pragma once

#include "bench/converter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

// Seconds that `runs` calls of `unit` take, or a negative value when a call fails.
double time_runs(const std::function<bool()> &unit, size_t runs);

// How many calls of `unit` take about `min_seconds` (one at least); 0 when a call fails.
size_t runs_for(const std::function<bool()> &unit, double min_seconds);

// Every converter of `per_thread` converts short strings on a thread of its own, from its own
// place in `strings`, for about `seconds`. Returns the calls per second of all of them together
// (the sum of each thread's calls over its own time), or a negative value when a call fails.
double threaded_calls_per_second(const std::vector<std::unique_ptr<Converter>> &per_thread,
                                 const std::vector<BytesIn> &strings, size_t out_room,
                                 double seconds);

} // namespace bench
