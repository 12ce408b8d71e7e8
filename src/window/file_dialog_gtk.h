// Native file dialogs through GtkFileChooserNative: the desktop portal's
// dialog where one runs, GTK's own (modal to `parent`) otherwise. Call on the
// GTK main thread; `done` runs there once the user chose or cancelled.
#pragma once

#include "ui/host_services.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace kestrune::window {

void show_open_dialog(GtkWindow* parent, const ui::OpenFilesRequest& request,
                      std::function<void(std::vector<std::filesystem::path>)> done);
void show_save_dialog(GtkWindow* parent, const ui::SaveFileRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace kestrune::window
