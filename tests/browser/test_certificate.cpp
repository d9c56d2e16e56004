/*
 * Makes a fresh P-256 key and a self-signed X.509 v3 certificate for one host, then returns both
 * as PEM text. makeTestCertificate fills in the fields, addExtension attaches each extension with
 * the certificate as its own issuer, and bioText copies a memory BIO's contents out before that
 * BIO is freed. The extensions are added before X509_sign, so the signature covers them.
 */
#include "tests/browser/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace browser_test {
namespace {

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied before the caller
// frees the BIO.
QByteArray bioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return QByteArray(data, int(length));
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // If the value string does not parse, the extension is left out without an error.
  if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

}  // namespace

TestCertificate makeTestCertificate(const QString& host) {
  TestCertificate out;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means v3, the version that carries extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from 3600 s before now until 365 days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  const QByteArray cn = host.toLatin1();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
  // The issuer is the subject, which makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert, NID_subject_alt_name, ("DNS:" + cn).constData());
  X509_sign(cert, key, EVP_sha256());

  BIO* c = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(c, cert);
  out.certificatePem = bioText(c);
  BIO_free(c);
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.keyPem = bioText(k);
  BIO_free(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace browser_test
