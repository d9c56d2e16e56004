#pragma once
// A self-signed certificate made at test time (nothing stored in the repository): a key and a
// certificate for one host name, which a test trusts as its own authority.

#include <QByteArray>
#include <QString>

namespace browser_test {

struct TestCertificate {
  QByteArray certificatePem;
  QByteArray keyPem;
};

// Valid from an hour ago for a year, with the host as its subject and only DNS name.
TestCertificate makeTestCertificate(const QString& host);

}  // namespace browser_test
