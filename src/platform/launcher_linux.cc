/*
 * Works out what a text names and starts it through GLib or GIO. The order is fixed: address,
 * existing path, program on PATH, desktop application id. The first kind that matches decides, and
 * if it fails to start, that error is returned without trying the others.
 */
#include "platform/launcher.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace kestrune::platform {

namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

// Takes over the GError and frees it, so callers must not use it afterwards.
Error from_gerror(GError* error, const char* fallback) {
  Error e(error && error->message ? error->message : fallback);
  if (error) g_error_free(error);
  return e;
}

// "scheme:" as in an address; a drive letter is not a scheme.
bool has_uri_scheme(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2 || !g_ascii_isalpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '.' && c != '-') return false;
  }
  return true;
}

// Runs in the child before the program starts; a session of its own detaches it from our terminal.
void new_session(gpointer) { setsid(); }

Status spawn_program(const char* path) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  GError* error = nullptr;
  // Without DO_NOT_REAP GLib spawns through an intermediate child, so the
  // program is never left as our zombie.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, new_session, nullptr, nullptr, &error)) {
    return from_gerror(error, "failed to start the program");
  }
  return ok();
}

Status open_uri(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) return from_gerror(error, "failed to open");
  return ok();
}

// Uses up the caller's reference to info, on success and on failure alike.
Status launch_desktop_app(GDesktopAppInfo* info) {
  GError* error = nullptr;
  gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  g_object_unref(info);
  if (!launched) return from_gerror(error, "failed to launch the application");
  return ok();
}

}  // namespace

Status launch_app(const std::string& app) {
  if (app.empty()) {
    GString_ terminal(g_find_program_in_path("x-terminal-emulator"));
    if (!terminal) return Error("No terminal program (x-terminal-emulator) is installed.");
    return spawn_program(terminal.get());
  }
  if (has_uri_scheme(app)) return open_uri(app.c_str());
  std::error_code ec;
  if (std::filesystem::exists(app, ec)) {
    // Folders usually carry the execute bit too, so the regular-file test must come first. Folders
    // and files that cannot be executed go to their default handler.
    if (std::filesystem::is_regular_file(app, ec) && access(app.c_str(), X_OK) == 0) return spawn_program(app.c_str());
    GFile* file = g_file_new_for_path(app.c_str());
    // GIO escapes the path, so a space becomes "%20".
    GString_ uri(g_file_get_uri(file));
    g_object_unref(file);
    return open_uri(uri.get());
  }
  if (GString_ program{g_find_program_in_path(app.c_str())}) return spawn_program(program.get());
  // Ids hold no slash, so a path that does not exist goes straight to the error.
  if (app.find('/') == std::string::npos) {
    std::string id = app + ".desktop";
    if (GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str())) return launch_desktop_app(info);
  }
  return Error("No program, application, file or address named '" + app + "' was found.");
}

}  // namespace kestrune::platform
