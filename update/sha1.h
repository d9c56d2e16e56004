#pragma once
// SHA-1 of a byte range, as the packed file sets and the downloads verify it. The digest comes from
// QCryptographicHash; there is no block-level entry point here because nothing needs one.

#include <cstddef>

constexpr std::size_t kSha1DigestSize = 20;

// Writes the 20-byte digest (the five 32-bit words big-endian, first word first) to out.
void sha1Digest(const unsigned char* data, std::size_t length, unsigned char out[kSha1DigestSize]);
