// A bare WebKitGTK 4.1 page, the reference for the window's start-up figures
// (window_bench.cc): prints "painted at <ms> (monotonic)" once the page's
// first frame is painted (two animation frames, as the app's boot page does).
// It uses the app's web-view settings (ephemeral data, document-viewer cache,
// no GPU compositing), so it shows how soon a web view alone can paint.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>

namespace {
constexpr const char* kPage =
    "<!doctype html><html><body style='background:#0f172a;color:#e2e8f0'><h1>Kestrune</h1><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.painted.postMessage('')));</script></body></html>";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::printf("painted at %.1f ms (monotonic)\n", ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  WebKitWebContext* context =
      webkit_web_context_new_with_website_data_manager(webkit_website_data_manager_new_ephemeral());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
