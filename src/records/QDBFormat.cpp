/*
 * Implements the byte-level helpers of the record format on OpenSSL's SHA1: the stored password
 * check, a 32-bit cipher seed taken from a digest, an in-place stream cipher, and the expansion of
 * one compressed chunk. QDBCipherBlock runs a linear congruential generator from the seed and xors
 * its output into the data.
 */
#include "records/QDBFormat.h"

#include <openssl/sha.h>

#include <cstring>

cSha1Digest Sha1(std::string_view bytes)
{
    cSha1Digest d{};
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
    return d;
}

cSha1Digest QDBPasswordCheck(std::string_view password)
{
    cSha1Digest first = Sha1(password);
    return Sha1(std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
}

uint32_t QDBCipherSeed(const cSha1Digest& d)
{
    uint32_t s = 0;
    // Each of the five 4-byte groups is read little-endian and xor-ed in, so their order does not
    // change the seed.
    for (int w = 0; w < 5; ++w)
        s ^= (uint32_t)d[w * 4] | (uint32_t)d[w * 4 + 1] << 8 | (uint32_t)d[w * 4 + 2] << 16 |
             (uint32_t)d[w * 4 + 3] << 24;
    return s;
}

void QDBCipherBlock(uint32_t state, char* data, size_t n)
{
    size_t i = 0;
    // Whole 4-byte words take the full 32-bit state, while a tail of one to three bytes takes only
    // the low byte of each later state. For example, a 6-byte block steps the state three times:
    // once for bytes 0 to 3, then once each for bytes 4 and 5.
    for (; i + 4 <= n; i += 4) {
        state = state * 1664525u + 1013904223u;
        auto* p = reinterpret_cast<unsigned char*>(data + i);
        uint32_t w = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        w ^= state;
        p[0] = (unsigned char)w;
        p[1] = (unsigned char)(w >> 8);
        p[2] = (unsigned char)(w >> 16);
        p[3] = (unsigned char)(w >> 24);
    }
    for (; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = (char)((unsigned char)data[i] ^ (unsigned char)(state & 0xFF));
    }
}

bool QDBExpandChunk(std::string_view body, std::string& out)
{
    if (body.size() < 2) return true;
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    // A first byte of 0x80 marks a stored body, and the rest is appended as it is.
    if (b[0] == 0x80) {
        if (body.size() - 1 > kQDBChunkOutput) return false;
        out.append(body.substr(1));
        return true;
    }
    const size_t start = out.size();
    size_t pos = 1;
    unsigned control = 0;
    int bitsLeft = 0;
    while (pos < body.size()) {
        if (bitsLeft == 0) {
            if (pos + 2 > body.size()) break;
            control = (unsigned)b[pos] << 8 | b[pos + 1];
            pos += 2;
            bitsLeft = 16;
            if (pos >= body.size()) break;
        }
        const bool copy = (control & 0x8000) != 0;
        control <<= 1;
        --bitsLeft;
        if (!copy) {
            if (out.size() - start >= kQDBChunkOutput) return false;
            out += (char)b[pos++];
            continue;
        }
        if (pos + 2 > body.size()) return false;
        const unsigned p0 = b[pos], p1 = b[pos + 1];
        pos += 2;
        // A copy item packs a 12-bit distance and a 4-bit length. For example, bytes 0x01 0x25
        // give distance 18 and length 8.
        const size_t distance = p0 * 16 + (p1 >> 4);
        if (distance != 0) {
            const size_t length = (p1 & 15) + 3;
            const size_t produced = out.size() - start;
            if (distance > produced || produced + length > kQDBChunkOutput) return false;
            // Bytes are copied one at a time, so a distance shorter than the length repeats a
            // pattern. For example, distance 1 with length 5 repeats the last byte five times.
            for (size_t k = 0; k < length; ++k) out += out[out.size() - distance];
        } else {
            if (pos + 2 > body.size()) return false;
            // Distance 0 means a run of one byte value, from 16 to 4111 bytes long.
            const size_t count = (p1 & 15) * 256 + b[pos] + 16;
            const char value = (char)b[pos + 1];
            pos += 2;
            if (out.size() - start + count > kQDBChunkOutput) return false;
            out.append(count, value);
        }
    }
    return true;
}
