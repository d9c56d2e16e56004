// The single-instance channel's decision after a failed connect, on a real channel file served by a
// stand-in for a running first instance.

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include "app/application.h"
#include "common/app_globals.h"

namespace {

Application* application(const QString& runtimeDir) {
  static int argc = 1;
  static char name[] = "test_instance_channel";
  static char* argv[] = {name, nullptr};
  qputenv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
  static Application* app = new Application(argc, argv);
  return app;
}

// A connect that timed out or was refused access says nothing about whether an instance runs there:
// the running instance keeps its channel, and this process does not take the name over.
TEST(InstanceChannel, ConnectErrorsOtherThanNoServerLeaveTheRunningInstancesChannel) {
  QTemporaryDir runtime;
  Application* app = application(runtime.path());
  const QString path = Application::serverPath();
  ASSERT_TRUE(path.startsWith(runtime.path()));

  QLocalServer running;
  ASSERT_TRUE(running.listen(path));

  for (const QLocalSocket::LocalSocketError error :
       {QLocalSocket::SocketTimeoutError, QLocalSocket::SocketAccessError, QLocalSocket::SocketResourceError,
        QLocalSocket::UnknownSocketError}) {
    setAppQuitting(false);
    app->socketError(error);
    // The process gives up rather than start a second program beside the running one.
    EXPECT_TRUE(appQuitting()) << int(error);
    QLocalSocket later;
    later.connectToServer(path);
    EXPECT_TRUE(later.waitForConnected(60000)) << "channel lost after error " << int(error);
    EXPECT_TRUE(running.waitForNewConnection(60000)) << int(error);
    delete running.nextPendingConnection();
  }
}

}  // namespace
