#pragma once
// What the update tests share: a Qt application, a loopback HTTPS server that the update side trusts
// and reaches under the update hosts' names, and a fresh data folder per test.

#include "common/app_globals.h"
#include "qs_build_config.h"
#include "tests/support/https_test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

inline QStringList updateHosts() { return {QStringLiteral(QS_PAGE_HOST), QStringLiteral(QS_UPGRADE_HOST)}; }

// One authority and one server for the whole test program: the update side reads its seams once.
struct UpdateTestEnv {
  static UpdateTestEnv& get() {
    static UpdateTestEnv env;
    return env;
  }
  TestCertificates certificates;
  HttpsTestServer server;
  bool ready = false;

 private:
  UpdateTestEnv() {
    if (!certificates.make(updateHosts()) || !server.start(certificates)) return;
    qputenv("QS_UPDATE_EXTRA_CA", certificates.caFile().toLocal8Bit());
    qputenv("QS_UPDATE_HOST_MAP", server.hostMap(updateHosts()).toLocal8Bit());
    ready = true;
  }
};

inline void ensureCoreApp() {
  static int argc = 1;
  static char name[] = "update_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

inline HttpsTestServer::Reply serverReply(int status, const QByteArray& body) {
  HttpsTestServer::Reply r;
  r.status = status;
  r.body = body;
  return r;
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// Serves the event loop until done() or a bound of 60 s.
template <typename Done>
bool serveUntil(Done done) {
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  tick.start();
  if (!done()) loop.exec();
  return done();
}
