#include "decode_pieces.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "conversion_call.h"

namespace icv_node {

namespace {

// Below this a piece costs less than a thread's start and the copy of its text.
constexpr size_t min_piece = size_t{256} << 10;
constexpr unsigned max_pieces = 8;

unsigned available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// The place after the first byte below 0x80 at or after `at`, or `end` when there is none.
size_t cut_at_or_after(const char *in, size_t at, size_t end) {
    for (; at < end; ++at)
        if (static_cast<unsigned char>(in[at]) < 0x80) return at + 1;
    return end;
}

// Converts one piece with a conversion of its own: true when all of it converted and nothing
// is held at its end, so that the next piece starts where one conversion of the whole would.
bool convert_piece(const PairModule &module, uint32_t flags, const char *in, size_t length,
                   Utf16Output &out, std::string &chunk) {
    void *cd = module.open_attr(flags, nullptr);
    if (cd == ICV_BAD_HANDLE) return false;
    bool clean = false;
    try {
        Utf16Sink sink(out, chunk);
        size_t at = 0;
        uint64_t non_identical = 0;
        if (convert_input(module, cd, in, length, sink, &at, &non_identical) == 0) {
            const size_t converted = out.size();
            flush_conversion(module, cd, sink);
            clean = out.size() == converted;
        }
    } catch (const std::bad_alloc &) {
        clean = false;
    }
    module.close(cd);
    return clean;
}

} // namespace

bool cuts_after_ascii(const std::string &encoding) {
    return encoding == "MS-CP949" || encoding == "CP949";
}

bool decode_in_pieces(const PairModule &module, uint32_t flags, const char *in, size_t length,
                      Utf16Output &out, std::string &chunk, std::vector<PieceBuffers> &buffers) {
    if (length / min_piece < 2) return false;
    const size_t count = std::min<size_t>({available_cores(), max_pieces, length / min_piece});
    if (count < 2) return false;
    // Piece i runs from starts[i] to starts[i + 1], each cut just after a byte below 0x80.
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < count; ++i) {
        const size_t cut = cut_at_or_after(in, std::max(length / count * i, starts.back()), length);
        if (cut < length && cut > starts.back()) starts.push_back(cut);
    }
    starts.push_back(length);
    const size_t pieces = starts.size() - 1;
    if (pieces < 2) return false;
    if (buffers.size() < pieces - 1) buffers.resize(pieces - 1);

    // The first piece goes straight into `out` on this thread, the others into buffers of
    // their own on threads that start for this call (a start costs some tens of microseconds,
    // against milliseconds for a piece).
    std::vector<char> clean(pieces, false);
    std::vector<std::thread> threads;
    threads.reserve(pieces - 1);
    for (size_t i = 1; i < pieces; ++i) {
        PieceBuffers &own = buffers[i - 1];
        own.text.clear();
        auto work = [&, i] {
            clean[i] = convert_piece(module, flags, in + starts[i], starts[i + 1] - starts[i],
                                     buffers[i - 1].text, buffers[i - 1].chunk);
        };
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            work();
        }
    }
    clean[0] = convert_piece(module, flags, in, starts[1], out, chunk);
    for (std::thread &thread : threads)
        thread.join();
    const bool all_clean = std::all_of(clean.begin(), clean.end(), [](char c) { return c; });
    if (all_clean) {
        for (size_t i = 1; i < pieces; ++i)
            out.append(buffers[i - 1].text);
    } else {
        out.clear();
    }
    return all_clean;
}

} // namespace icv_node
