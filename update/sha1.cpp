#include "update/sha1.h"

#include "common/shared_library.h"
#include "platform/cef/cef_logging.h"

#include <QCryptographicHash>
#include <algorithm>
#include <climits>
#include <memory>
#include <openssl/evp.h>

namespace {

// libcrypto is loaded on first use, not linked: the start page does not need it, and every library
// linked is mapped and relocated before main. Its headers still give the signatures.
struct Libcrypto {
  decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
  decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
  decltype(&EVP_sha1) sha1 = nullptr;
  decltype(&EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
  bool loaded = false;
};

// Null when libcrypto or one of its functions is not to be had; the digest then comes from Qt's own.
const Libcrypto* libcrypto() {
  static const Libcrypto loaded = [] {
    Libcrypto l;
    static SharedLibrary library("libcrypto.so.3");
    l.loaded = library.resolve("EVP_MD_CTX_new", l.mdCtxNew) && library.resolve("EVP_MD_CTX_free", l.mdCtxFree) &&
               library.resolve("EVP_sha1", l.sha1) && library.resolve("EVP_DigestInit_ex", l.digestInit) &&
               library.resolve("EVP_DigestUpdate", l.digestUpdate) && library.resolve("EVP_DigestFinal_ex", l.digestFinal);
    if (!l.loaded) LOG(INFO) << "Update Info: " << library.error() << "; SHA-1 from Qt instead";
    return l;
  }();
  return loaded.loaded ? &loaded : nullptr;
}

}  // namespace

struct Sha1::State {
  const Libcrypto* crypto = libcrypto();
  EVP_MD_CTX* context = crypto ? crypto->mdCtxNew() : nullptr;
  std::unique_ptr<QCryptographicHash> fallback =
      crypto ? nullptr : std::make_unique<QCryptographicHash>(QCryptographicHash::Sha1);
  ~State() {
    if (crypto) crypto->mdCtxFree(context);
  }
};

Sha1::Sha1() : state_(new State) {
  if (state_->crypto) state_->crypto->digestInit(state_->context, state_->crypto->sha1(), nullptr);
}

Sha1::~Sha1() = default;

void Sha1::add(const unsigned char* data, std::size_t length) {
  if (length == 0) return;
  if (state_->crypto) {
    state_->crypto->digestUpdate(state_->context, data, length);
    return;
  }
  // Qt takes an int length: larger ranges go in pieces.
  while (length > 0) {
    const std::size_t piece = std::min<std::size_t>(length, INT_MAX);
    state_->fallback->addData(reinterpret_cast<const char*>(data), static_cast<int>(piece));
    data += piece;
    length -= piece;
  }
}

void Sha1::finish(unsigned char out[kSha1DigestSize]) {
  if (state_->crypto) {
    unsigned int length = 0;
    state_->crypto->digestFinal(state_->context, out, &length);
    return;
  }
  const QByteArray digest = state_->fallback->result();
  std::copy(digest.constBegin(), digest.constEnd(), reinterpret_cast<char*>(out));
}

void sha1Digest(const unsigned char* data, std::size_t length, unsigned char out[kSha1DigestSize]) {
  Sha1 hash;
  hash.add(data, length);
  hash.finish(out);
}
