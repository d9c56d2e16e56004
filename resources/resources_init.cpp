#include "resources/resources_init.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerBuiltInResources() { Q_INIT_RESOURCE(resources); }

void initResources() {
  static std::once_flag once;
  std::call_once(once, registerBuiltInResources);
}
