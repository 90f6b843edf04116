#include "resources/Resources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE names a function at global scope.
static void RegisterResources() { Q_INIT_RESOURCE(resources); }

void InitResources() {
  static std::once_flag once;
  std::call_once(once, RegisterResources);
}
