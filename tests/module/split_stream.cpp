#include "tests/module/split_stream.h"

#include <algorithm>
#include <cerrno>

namespace {

// Mostly small pieces, now and then all that is left.
size_t pick_chunk(std::mt19937 &rng) {
    const uint32_t r = rng() % 32;
    return r == 0 ? SIZE_MAX : r % 12;
}

uint32_t pick_room(std::mt19937 &rng) {
    const uint32_t r = rng() % 32;
    return r == 0 ? 65536 : 1 + r % 24;
}

} // namespace

SplitResult convert_split(const IcvModule &m, void *cd, const std::vector<unsigned char> &in,
                          std::mt19937 &rng) {
    SplitResult r;
    const size_t n = in.size();
    size_t offered = 0;
    uint32_t extra = 0;
    for (size_t budget = 64 + 16 * n; r.consumed < n; --budget) {
        if (budget == 0) {
            r.fault = "no progress at input offset " + std::to_string(r.consumed);
            return r;
        }
        // A call needs some input: an empty one would be a flush.
        const size_t chunk = std::max<size_t>(pick_chunk(rng), offered == r.consumed ? 1 : 0);
        offered += std::min(chunk, n - offered);
        std::vector<unsigned char> piece(in.begin() + static_cast<std::ptrdiff_t>(r.consumed),
                                         in.begin() + static_cast<std::ptrdiff_t>(offered));
        const uint32_t room = pick_room(rng) + extra;
        const ModuleCall c = convert_once(m, cd, piece, room);
        r.out.insert(r.out.end(), c.out.begin(), c.out.end());
        r.consumed += c.in_used;
        if (c.ret != ICV_FAILED) {
            if (c.in_left != 0) {
                r.fault = "success with input left at offset " + std::to_string(r.consumed);
                return r;
            }
            r.non_id += c.ret;
            extra = 0;
        } else if (c.err == E2BIG) {
            extra = extra == 0 ? 8 : std::min<uint32_t>(extra * 2, 1u << 16);
        } else if (c.err == EINVAL && offered < n) {
            // The rest of the character is still to come.
        } else if (c.err == EINVAL || c.err == EILSEQ) {
            r.err = c.err;
            break;
        } else {
            r.fault = "failed with errno " + std::to_string(c.err);
            return r;
        }
    }
    for (uint32_t more = 0, tries = 0;; more = more == 0 ? 8 : more * 2) {
        if (++tries > 32) {
            r.fault = "the flush makes no progress";
            return r;
        }
        uint32_t ret = 0;
        int err = 0;
        const std::vector<unsigned char> flushed = flush(m, cd, pick_room(rng) + more, &ret, &err);
        r.out.insert(r.out.end(), flushed.begin(), flushed.end());
        if (ret == 0) break;
        if (ret != ICV_FAILED || err != E2BIG) {
            r.fault =
                "the flush returned " + std::to_string(ret) + ", errno " + std::to_string(err);
            return r;
        }
    }
    return r;
}
