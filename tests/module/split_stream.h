// Converts through a loaded module as a host streams a file whose pieces arrive at random: the
// input comes in random chunks (bytes a call leaves unconsumed go first into the next call), each
// call gets a random output room, more room after E2BIG, and a flush in random rooms ends it. The
// streaming driver makes the calls, on guarded buffers.
#pragma once

#include "tests/support/module_loader.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct SplitResult {
    int err = 0;                    // 0, EILSEQ, or EINVAL for an unfinished character at the end
    size_t consumed = 0;            // input bytes consumed when the conversion ended
    uint64_t non_id = 0;            // the counts of the successful calls, added up
    std::vector<unsigned char> out; // everything written, the flush included
    std::string fault;              // a call that broke the rules of the interface, or no progress
};

SplitResult convert_split(const IcvModule &m, void *cd, const std::vector<unsigned char> &in,
                          std::mt19937 &rng);
