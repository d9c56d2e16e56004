// The update check at start-up: a newly delivered updater put in place, then the upgrade service
// asked once for each device until one answer shows the update dialog.

#include "app/application.h"

#include "app/window.h"
#include "update/update_check.h"
#include "update/update_wait.h"
#include "update/updater_handover.h"

bool Application::replaceUpdater() { return ::replaceUpdater(); }

void Application::checkUpdate() {
  replaceUpdater();
  setCloseProgramHook([] {
    if (Window* window = Application::mainWnd()) window->oncloseApp();
  });
  for (auto it = libraryDeviceMap_.constBegin(); it != libraryDeviceMap_.constEnd(); ++it) {
    delete updateCheck;
    updateCheck = new UpdateCheck(this);
    updateCheck->setCentreOn(mainWindow);
    updateCheck->doCheckUpdate(editionConfig_.value(QStringLiteral("Version")), it.value()[2]);
    UpdateCheck* check = updateCheck;
    updateWait(200, [check] { return check->answered(); });
    if (appQuitting()) return;
    if (updateCheck->result() == 1) break;
  }
}

void Application::endUpdateCheck() {
  // Deleting the check abandons its request and closes a dialog it still shows.
  delete updateCheck;
  updateCheck = nullptr;
}
