#include "decode_pieces.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "conversion_call.h"

namespace icv_node {

namespace {

// Pieces of at least this size, and no more of them than this: a piece takes some hundreds of
// microseconds, against some tens for a thread's start.
constexpr size_t min_piece = size_t{128} << 10;
constexpr size_t max_pieces = 64;
constexpr unsigned max_threads = 8;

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

void PieceBuffers::trim(size_t kept) {
    for (Utf16Output &text : texts)
        text.trim(kept);
}

bool cuts_after_ascii(const std::string &encoding) {
    return encoding == "MS-CP949" || encoding == "CP949";
}

bool decode_in_pieces(const PairModule &module, uint32_t flags, const char *in, size_t length,
                      Utf16Output &out, PieceBuffers &buffers) {
    if (length < 4 * min_piece) return false;
    const unsigned threads = std::min(available_cores(), max_threads);
    if (threads < 2) return false;
    // Piece i runs from starts[i] to starts[i + 1], each cut just after a byte below 0x80.
    const size_t piece = std::max(min_piece, length / max_pieces);
    std::vector<size_t> starts{0};
    for (size_t cut; (cut = cut_at_or_after(in, starts.back() + piece, length)) < length;)
        starts.push_back(cut);
    starts.push_back(length);
    const size_t pieces = starts.size() - 1;
    if (pieces < 2) return false;
    if (buffers.texts.size() < pieces) buffers.texts.resize(pieces);
    if (buffers.chunks.size() < threads) buffers.chunks.resize(threads);

    // The threads take the pieces in turn, so that one that starts late, on a busy machine,
    // takes fewer. The first piece goes straight into `out` on this thread, the others into
    // texts of their own.
    std::atomic<size_t> next{1};
    std::atomic<bool> failed{false};
    auto convert = [&](size_t i, Utf16Output &text, std::string &chunk) {
        text.clear();
        if (!convert_piece(module, flags, in + starts[i], starts[i + 1] - starts[i], text, chunk))
            failed = true;
    };
    auto work = [&](std::string &chunk) {
        for (size_t i; !failed && (i = next++) < pieces;)
            convert(i, buffers.texts[i], chunk);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (unsigned t = 1; t < threads && t < pieces; ++t)
            helpers.emplace_back(work, std::ref(buffers.chunks[t]));
    } catch (const std::system_error &) {
        // The threads that started, or this one alone, take all the pieces.
    }
    convert(0, out, buffers.chunks[0]);
    work(buffers.chunks[0]);
    for (std::thread &helper : helpers)
        helper.join();
    if (failed) {
        out.clear();
        return false;
    }
    for (size_t i = 1; i < pieces; ++i)
        out.append(buffers.texts[i]);
    return true;
}

} // namespace icv_node
