#pragma once
// SHA-1 of a byte range, as the packed file sets and the downloads verify it, whole or piece by piece
// as the bytes are read. The digest comes from libcrypto, loaded on first use, or from Qt where it cannot be.

#include <cstddef>
#include <memory>

constexpr std::size_t kSha1DigestSize = 20;

// Writes the 20-byte digest (the five 32-bit words big-endian, first word first) to out.
void sha1Digest(const unsigned char* data, std::size_t length, unsigned char out[kSha1DigestSize]);

// The same over bytes given in pieces.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void add(const unsigned char* data, std::size_t length);
  // The digest of everything added; the object is spent afterwards.
  void finish(unsigned char out[kSha1DigestSize]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
