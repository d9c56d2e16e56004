// Entry point: hands engine sub-processes to the engine, starts the engine, builds the application and
// runs the Qt event loop; started as the window's page query worker, it serves page queries only.

#include <QDir>
#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "app/page_dialogs.h"
#include "app/private_temp.h"
#include "browser/client_app.h"
#include "browser/client_handler.h"
#include "common/page_query_worker.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_logging.h"
#include "resources/resources_init.h"
#include "update/updater_handover.h"

namespace {

int appMain(int argc, char** argv) {
  CefMainArgs mainArgs(argc, argv);
  CefRefPtr<ClientApp> app(new ClientApp);
  const int exitCode = CefExecuteProcess(mainArgs, app.get(), nullptr);
  if (exitCode >= 0) return exitCode;

  const QString tempFolder = usePrivateTempFolder();
  if (tempFolder.isEmpty()) {
    std::fprintf(stderr, "QuarvelSkytrel: no private temporary folder could be made\n");
    return 1;
  }

  CefSettings settings;
  CefString(&settings.user_agent) = "QuarvelSkytrel-Zerk-En";
  settings.no_sandbox = 1;
  settings.multi_threaded_message_loop = 1;
  settings.background_color = 0xFF222529;
  // In the program's private temporary folder, never in whatever folder the program was started from.
  CefString(&settings.log_file) = QString(tempFolder + "/app.log").toStdString();
  CefString(&settings.cache_path) = QDir::toNativeSeparators(QDir::tempPath() + "/Plentix").toStdString();
  settings.persist_session_cookies = 1;
  CefInitialize(mainArgs, settings, app.get(), nullptr);

  clientHandler = new ClientHandler();
  clientHandler->RegisterSchemeHandlerFactory("Pomeral", "settings");
  shellHooks().sendDeviceData = [](const QString& data) {
    if (clientHandler) clientHandler->SendDeviceData(data);
  };
  shellHooks().openUrl = page_dialogs::openUrl;
  initResources();

  int result = 0;
  {
    PsApplication::keepPluginsOutOfOwnFolder();
    Application application(argc, argv);
    if (!appQuitting()) {
      application.init();
      result = application.exec();
    }
  }
  CefShutdown();
  if (updaterPending()) runPendingUpdater();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Started by the window to evaluate page queries: only that, no engine, no window, no Qt application.
  if (argc == 2 && std::strcmp(argv[1], page_query::kWorkerArgument) == 0) return page_query::runWorker(0, 1);
  return appMain(argc, argv);
}
