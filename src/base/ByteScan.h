#pragma once
// Scans of text eight bytes at a time, for the passes that run over every
// byte of every message fetched: a call per line costs more than the line.

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the scans read words in little-endian order");

// The byte c in every byte of a word.
constexpr uint64_t RepeatedByte(unsigned char c) { return 0x0101010101010101ull * c; }

// 1 in every byte of w that equals the byte repeated in pattern, 0
// elsewhere (exact: no byte is flagged for a neighbour's sake).
inline uint64_t BytesEqual(uint64_t w, uint64_t pattern)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t t = w ^ pattern;
    return (~(((t & kLow7) + kLow7) | t) & ~kLow7) >> 7;
}

// The first a that b follows directly in [p, p + n), or nullptr.
inline const char* FindBytePair(const char* p, size_t n, char a, char b)
{
    const uint64_t pa = RepeatedByte((unsigned char)a), pb = RepeatedByte((unsigned char)b);
    size_t k = 0;
    uint64_t aBefore = 0;  // 1 when the byte before k is a
    for (; k + 8 <= n; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, sizeof w);
        const uint64_t fa = BytesEqual(w, pa), fb = BytesEqual(w, pb);
        if (aBefore & fb) return p + k - 1;
        if (const uint64_t pairs = fa & (fb >> 8)) return p + k + std::countr_zero(pairs) / 8;
        aBefore = fa >> 56;
    }
    for (; k < n; ++k) {
        if (aBefore && p[k] == b) return p + k - 1;
        aBefore = p[k] == a;
    }
    return nullptr;
}
