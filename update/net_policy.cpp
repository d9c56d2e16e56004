/*
 * Decides where update requests may go. allowedHosts combines build-time hosts with the edition's
 * upgrade setting. secureTarget checks the scheme, host and credentials, moves http to https and
 * applies the loopback host map. secureRequest turns a target into a QNetworkRequest, and
 * tlsConfiguration hands out one shared configuration that is built once.
 */
#include "update/net_policy.h"

#include "common/app_globals.h"
#include "qs_build_config.h"

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QUrl>

namespace update_net {

namespace {

struct Mapped {
  QString address;
  int port = -1;
};

// The variable is read again on every call. An entry "h=::1:8443" splits at the last colon into
// address "::1" and port 8443; entries with a bad address, a non-loopback address or a port
// outside 1 to 65535 are skipped.
QMap<QString, Mapped> hostMap() {
  QMap<QString, Mapped> map;
  const QString text = QString::fromLocal8Bit(qgetenv("QS_UPDATE_HOST_MAP"));
  for (const QString& entry : text.split(',', Qt::SkipEmptyParts)) {
    const int eq = entry.indexOf('=');
    const int colon = entry.lastIndexOf(':');
    // A position of eq at 0 or less means an empty or missing host name; colon at or before eq
    // means no port.
    if (eq <= 0 || colon <= eq) continue;
    const QHostAddress address(entry.mid(eq + 1, colon - eq - 1));
    bool ok = false;
    const int port = entry.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535 || address.isNull() || !address.isLoopback()) continue;
    // The key is lowercased to match the host that secureTarget looks up.
    map.insert(entry.left(eq).trimmed().toLower(), Mapped{address.toString(), port});
  }
  return map;
}

}  // namespace

QStringList allowedHosts() {
  QStringList hosts = {QStringLiteral(QS_PAGE_HOST), QStringLiteral(QS_UPGRADE_HOST)};
  // An empty or unparsable upgrade setting yields an empty host and adds nothing.
  const QString upgrade = QUrl(appEditionConfig().value(QStringLiteral("upgrade"))).host().toLower();
  if (!upgrade.isEmpty() && !hosts.contains(upgrade)) hosts.append(upgrade);
  return hosts;
}

bool isAllowedHost(const QString& host) { return !host.isEmpty() && allowedHosts().contains(host.toLower()); }

QSslConfiguration tlsConfiguration() {
  // Built once: the system's authorities take a while to load.
  static QMutex lock;
  static bool built = false;
  static QSslConfiguration config;
  // The lock guards built and config; the copy is returned while the lock is still held.
  QMutexLocker guard(&lock);
  if (!built) {
    built = true;
    config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    const QString file = QString::fromLocal8Bit(qgetenv("QS_UPDATE_EXTRA_CA"));
    if (!file.isEmpty()) {
      QList<QSslCertificate> cas = config.caCertificates();
      // A missing or unreadable file yields no certificates, leaving the system's own.
      cas += QSslCertificate::fromPath(file, QSsl::Pem);
      config.setCaCertificates(cas);
    }
  }
  return config;
}

bool secureTarget(const QString& text, Target* target, QString* why) {
  auto refuse = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid()) return refuse(QStringLiteral("not an address"));
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
    return refuse(QStringLiteral("scheme %1 is not fetched").arg(scheme));
  const QString host = url.host().toLower();
  if (!isAllowedHost(host)) return refuse(QStringLiteral("host %1 is not an update host").arg(host));
  if (!url.userInfo().isEmpty()) return refuse(QStringLiteral("address carries credentials"));
  if (scheme == QLatin1String("http")) {
    url.setScheme(QStringLiteral("https"));
    if (url.port() == 80) url.setPort(-1);
  }
  target->url = url;
  // verifyName stays the asked-for host even when the map changes connectHost and port.
  target->verifyName = host;
  target->connectHost = url.host();
  target->port = quint16(url.port(443));
  const QMap<QString, Mapped> map = hostMap();
  auto it = map.constFind(host);
  if (it != map.constEnd()) {
    target->connectHost = it->address;
    target->port = quint16(it->port);
  }
  return true;
}

bool secureRequest(const QString& text, QNetworkRequest* request, QString* why) {
  Target target;
  if (!secureTarget(text, &target, why)) return false;
  QUrl url = target.url;
  // Here the connect host goes into the address itself, while the peer verify name keeps the real
  // host; port 443 is left out of the address.
  url.setHost(target.connectHost);
  url.setPort(target.port == 443 ? -1 : target.port);
  *request = QNetworkRequest(url);
  request->setSslConfiguration(tlsConfiguration());
  request->setPeerVerifyName(target.verifyName);
  // Redirects are answers of their own here, never followed to another place.
  request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return true;
}

}  // namespace update_net
