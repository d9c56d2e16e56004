#pragma once
// Where update traffic may go. The update check, package downloads and firmware packages fetch code
// and firmware that the program installs, so every request goes to the edition's page host or
// upgrade host only, over TLS with certificate verification; an http address to those hosts is asked
// for over https, and any other host or scheme is refused before anything is sent.
//
// Test seams, read here only:
//   QS_UPDATE_HOST_MAP  "host=127.0.0.1:port,…": a host reached at a loopback address instead; the
//                       certificate is still verified against the host's own name
//   QS_UPDATE_EXTRA_CA  a PEM file of certificate authorities trusted beside the system's

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace update_net {

// The hosts update traffic may reach: the page host, the upgrade host and the host of the edition's
// "upgrade" setting.
QStringList allowedHosts();
bool isAllowedHost(const QString& host);

// Where a request for an address goes: the address as asked for, over https; the place connected to
// (the host itself, or its loopback stand-in); the name its certificate must carry.
struct Target {
  QUrl url;
  QString connectHost;
  quint16 port = 443;
  QString verifyName;
};

// The target of url; false with a reason when the address is not one the program may fetch from.
bool secureTarget(const QString& url, Target* target, QString* why = nullptr);

// The request for url, over TLS, with the verification settings below; false with a reason when the
// address is not one the program may fetch from.
bool secureRequest(const QString& url, QNetworkRequest* request, QString* why = nullptr);

// System authorities plus the seam's extra ones; peers are always verified.
QSslConfiguration tlsConfiguration();

}  // namespace update_net
