// The system clipboard, as text. In the window mode (GTK is running in this
// process) the text goes through GTK on its main loop; otherwise through the
// xclip program on the X display named by DISPLAY, whose background copy
// keeps serving the text after this process ends. An empty clipboard reads
// as "". Blocking: coroutines run these through `offload`.
#pragma once

#include "core/error.h"

#include <string>

namespace kestrune::platform {

Result<std::string> read_clipboard_text();
Status write_clipboard_text(const std::string& text);

}  // namespace kestrune::platform
