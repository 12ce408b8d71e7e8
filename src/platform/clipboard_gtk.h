// The window mode's clipboard: while GTK runs in this process, clipboard text
// goes through GTK on its main loop, whichever thread asks.
#pragma once

namespace kestrune::platform {

// Call once, after gtk_init.
void install_gtk_clipboard();

}  // namespace kestrune::platform
