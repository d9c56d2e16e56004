#include "update/sha1.h"

#include <openssl/evp.h>

struct Sha1::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha1::Sha1() : state_(new State) { EVP_DigestInit_ex(state_->context, EVP_sha1(), nullptr); }

Sha1::~Sha1() = default;

void Sha1::add(const unsigned char* data, std::size_t length) {
  if (length > 0) EVP_DigestUpdate(state_->context, data, length);
}

void Sha1::finish(unsigned char out[kSha1DigestSize]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, out, &length);
}

void sha1Digest(const unsigned char* data, std::size_t length, unsigned char out[kSha1DigestSize]) {
  Sha1 hash;
  hash.add(data, length);
  hash.finish(out);
}
