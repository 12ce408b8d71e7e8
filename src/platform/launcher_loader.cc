// launch_app for the program: the launcher module starts the application
// (launcher_module.h).
#include "platform/launcher.h"
#include "platform/launcher_module.h"

#include "platform/module.h"

namespace kestrune::platform {

Status launch_app(const std::string& app) {
  auto entry = module_function<LauncherEntry>(kLauncherModule, kLauncherEntry);
  if (!entry) return entry.error();
  Status out = Error("the launcher gave no answer");
  (*entry)(&app, &out);
  return out;
}

}  // namespace kestrune::platform
