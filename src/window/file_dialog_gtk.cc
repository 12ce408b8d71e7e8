/*
 * Shows a native open or save dialog without blocking and hands the choice to a callback. Each
 * show function moves its callback into a heap object that travels as the signal's user data; the
 * response handler takes it back, reads the chosen names, drops the dialog and calls the callback
 * last. The dialog and the heap object thus live from the show call to the response.
 */
#include "window/file_dialog_gtk.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace kestrune::window {
namespace fs = std::filesystem;
namespace {

// With no filters given, none is added and the dialog does not restrict what it lists.
void add_filters(GtkFileChooser* chooser, const std::vector<ui::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

struct OpenCall {
  std::function<void(std::vector<fs::path>)> done;
};
struct SaveCall {
  std::function<void(std::optional<fs::path>)> done;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership back from the raw pointer made at connect time, so the handler must run only
  // once per dialog.
  std::unique_ptr<OpenCall> call(static_cast<OpenCall*>(data));
  std::vector<fs::path> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and each name in it: the names are copied into paths and freed
    // one by one, then the list itself.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  // Drops the reference the show function got from gtk_file_chooser_native_new. The names must be
  // read before this; on a cancel the callback gets an empty vector.
  g_object_unref(dialog);
  call->done(std::move(paths));
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveCall> call(static_cast<SaveCall*>(data));
  std::optional<fs::path> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The name can be null even after an accept, when the choice has no local path; the callback
    // then gets nullopt, as on a cancel.
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = fs::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  call->done(std::move(path));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const ui::OpenFilesRequest& request,
                      std::function<void(std::vector<fs::path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), request.filters);
  // The show function returns right after showing the dialog, so the callback has to live on the
  // heap until the response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), new OpenCall{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_save_dialog(GtkWindow* parent, const ui::SaveFileRequest& request,
                      std::function<void(std::optional<fs::path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // GTK asks before an existing file is chosen, so an accepted path may name a file that exists.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!request.suggested_name.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.suggested_name.c_str());
  add_filters(GTK_FILE_CHOOSER(dialog), request.filters);
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), new SaveCall{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kestrune::window
