#include "update/sha1.h"

#include <QCryptographicHash>
#include <cstring>

void sha1Digest(const unsigned char* data, std::size_t length, unsigned char out[kSha1DigestSize]) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // addData takes an int length: feed large ranges in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  while (length > 0) {
    const std::size_t n = length < kPiece ? length : kPiece;
    hash.addData(reinterpret_cast<const char*>(data), static_cast<int>(n));
    data += n;
    length -= n;
  }
  const QByteArray digest = hash.result();
  std::memcpy(out, digest.constData(), kSha1DigestSize);
}
