// CP949 in blocks of 64 bytes: the bytes that begin characters, found from the block's bytes of
// 0x80 and above at once instead of one character's length after the other. A loop over them
// then has no step that waits for the byte it reads, and no branch on each character's kind,
// which mixed text takes at random. The fast lane and the bridge's step to UCS-4 use them.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr size_t CP949_BLOCK = 64;

// Bit i set where byte i of the block at p is 0x80 or above.
inline uint64_t cp949_high_bytes(const unsigned char *p) {
    uint64_t high = 0;
#if defined(__SSE2__)
    for (size_t i = 0; i < CP949_BLOCK; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(bytes))) << i;
    }
#else
    for (size_t i = 0; i < CP949_BLOCK; ++i)
        high |= static_cast<uint64_t>(p[i] >> 7) << i;
#endif
    return high;
}

// The second bytes of the pairs in a block that begins with a character, from its high bytes (bit
// i for byte i). Each run of high bytes is a row of pairs from its first byte on, so their second
// bytes are every other one from the one after it, odd or even as the run starts even or odd;
// adding its start to a run clears it, which tells the two kinds of run apart without a loop. A
// run of odd length ends in a first byte, whose second is the byte of 0x7F or below after it.
constexpr uint64_t cp949_second_bytes(uint64_t high) {
    constexpr uint64_t EVEN = 0x5555555555555555;
    const uint64_t run_starts = high & ~(high << 1);
    const uint64_t odd_runs = high & (high + (run_starts & EVEN));
    const uint64_t even_runs = high ^ odd_runs;
    return ((even_runs << 1) & ~EVEN) | ((odd_runs << 1) & EVEN);
}

// The characters of the block at p, which begins with one: its high bytes, bit i of starts set
// where byte i begins a character (every byte that is no pair's second), and where the next block
// begins, one byte further when a pair that the block's last byte begins ends past it. A
// character's length is read here as a pair's or a byte's; where a byte of 0x80 or more begins no
// pair that the encoding knows, the bytes after it are not what this says, and a reader stops
// there.
struct Cp949Block {
    uint64_t high;
    uint64_t starts;
    size_t len;
};

inline Cp949Block cp949_block_at(const unsigned char *p) {
    const uint64_t high = cp949_high_bytes(p);
    const uint64_t starts = ~cp949_second_bytes(high);
    return {high, starts, CP949_BLOCK + static_cast<size_t>((high & starts) >> 63)};
}
