// The desktop module's entry point: the layer's slots, made inside the module.
#include "tools/desktop/desktop_module.h"
#include "tools/desktop/desktop_wiring.h"

extern "C" void kestrune_desktop_layer(const kestrune::db::Database* db, kestrune::tools::DesktopTools* out) {
  *out = kestrune::tools::desktop_layer(*db);
}
