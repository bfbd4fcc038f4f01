#pragma once
// The byte-level parts of a record file: the section cipher, the chunk
// expansion of compressed items and the SHA-1 password check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kQDBCipherBlock = 524288;
inline constexpr size_t kQDBChunkOutput = 32768;

using cSha1Digest = std::array<uint8_t, 20>;
cSha1Digest Sha1(std::string_view bytes);
// What a protected file stores: SHA-1 of the password's SHA-1 digest.
cSha1Digest QDBPasswordCheck(std::string_view password);

// The cipher's key state: the password digest's five words xor-ed together.
uint32_t QDBCipherSeed(const cSha1Digest& passwordDigest);
// Enciphers or deciphers (the same operation) one block of at most
// kQDBCipherBlock bytes in place, starting from seed.
void QDBCipherBlock(uint32_t seed, char* data, size_t n);

// Appends the expansion of one chunk body to out. False when the body is
// damaged: a copy reaching before the chunk's start, or more output than
// a chunk may give.
bool QDBExpandChunk(std::string_view body, std::string& out);
