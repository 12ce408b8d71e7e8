// The system clipboard, as text. In the window mode (GTK is running in this
// process, and the window installed its road: clipboard_gtk.h) the text goes
// through GTK on its main loop; otherwise through the xclip program on the X display named by DISPLAY, whose background
// copy keeps serving the text after this process ends. An empty clipboard reads as "". Blocking: coroutines run these
// through `offload`.
#pragma once

#include "core/error.h"

#include <string>

namespace kestrune::platform {

Result<std::string> read_clipboard_text();
Status write_clipboard_text(const std::string& text);

// The window's own clipboard, used while `active()` holds. The command line
// never links GTK, so the window hands its road in when it starts.
struct ClipboardRoad {
  bool (*active)();
  Result<std::string> (*read)();
  Status (*write)(const std::string& text);
};
// `road` must live as long as the process.
void install_window_clipboard(const ClipboardRoad& road);

}  // namespace kestrune::platform
