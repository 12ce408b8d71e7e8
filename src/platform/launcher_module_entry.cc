// The launcher module's entry point: launch_app inside the module.
#include "platform/launcher.h"
#include "platform/launcher_module.h"

#include <exception>

extern "C" void kestrune_launch_app(const std::string* app, kestrune::Status* out) {
  try {
    *out = kestrune::platform::launch_app(*app);
  } catch (const std::exception& e) {
    *out = kestrune::Error(e.what());
  } catch (...) {
    *out = kestrune::Error("the launcher failed");
  }
}
