#include "window/webview_gtk.h"

#include "window/asset_path.h"
#include "window/file_dialog_gtk.h"
#include "window/key_ledger.h"
#include "window/webview_page.h"
#include "window/window_size.h"

#include "platform/helper_processes.h"
#include "ui/url_policy.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::window {
namespace {

double monotonic_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The undecorated window keeps resizable edges: a press this close to the
// window's border resizes it instead of reaching the page.
constexpr double kResizeBorder = 5;

struct EdgeRow {
  GdkWindowEdge edge;
  const char* cursor;
};
// Indexed by (row * 3 + column) over top/middle/bottom and left/middle/right.
// clang-format off
constexpr std::optional<EdgeRow> kEdges[9] = {
    EdgeRow{GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"}, EdgeRow{GDK_WINDOW_EDGE_NORTH, "n-resize"},
    EdgeRow{GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"}, EdgeRow{GDK_WINDOW_EDGE_WEST, "w-resize"},
    std::nullopt,
    EdgeRow{GDK_WINDOW_EDGE_EAST, "e-resize"},        EdgeRow{GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    EdgeRow{GDK_WINDOW_EDGE_SOUTH, "s-resize"},       EdgeRow{GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
};
// clang-format on

std::optional<EdgeRow> edge_at(GtkWidget* widget, double x, double y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top) || !gtk_window_get_resizable(GTK_WINDOW(top)) || gtk_window_is_maximized(GTK_WINDOW(top))) {
    return std::nullopt;
  }
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  const int column = x < kResizeBorder ? 0 : x >= w - kResizeBorder ? 2 : 1;
  const int row = y < kResizeBorder ? 0 : y >= h - kResizeBorder ? 2 : 1;
  return kEdges[row * 3 + column];
}

// The work area of the screen the window opens on (the primary monitor, or
// the first one): without a window manager it is the whole screen.
WindowRect screen_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

struct WebViewHost::Impl : std::enable_shared_from_this<Impl> {
  WebViewOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GCancellable* cancellable = nullptr;
  std::string token = random_token();

  // Main thread only.
  bool page_ready = false;
  bool expect_boot_load = false;
  uint64_t batches_sent = 0;
  uint64_t page_calls = 0;   // batches and scripts sent to the current page; numbered so that it runs them in order
  bool edge_cursor = false;  // a resize cursor of ours is showing
  std::vector<std::function<void()>> held;  // page calls waiting for the boot page

  std::mutex mu;
  std::deque<std::function<void()>> inbox;  // calls handed over from other threads
  bool drain_scheduled = false;

  explicit Impl(WebViewOptions o) : options(std::move(o)) {}
  ~Impl();

  void build();
  void load_boot_page();

  // Runs `fn` on the main thread, in the order of the calls.
  void to_main(std::function<void()> fn);
  static gboolean drain(gpointer data);
  // Main thread: runs `fn` once the boot page is loaded.
  void page_call(std::function<void()> fn);

  void apply_batch(const std::string& batch);
  GVariant* next_page_call_number();
  void call_in_turn(const std::string& js, const char* function, GAsyncReadyCallback done, gpointer data);
  void run_script(const std::string& js);
  void call_for_value(uint64_t request, const std::string& js);
  void drag(int dom_button);

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer data);
  static void on_frame_scheme(WebKitURISchemeRequest* request, gpointer data);

  // Chart frame documents by token, until their first load; oldest first.
  std::mutex frames_mu;
  std::deque<std::pair<std::string, std::string>> frames;
  static void on_bridge(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer);
  static void on_destroy(GtkWidget*, gpointer data);
  // Ends the page's process with the view: one that is busy (or stopped)
  // would not notice the view go away. Not a crash to recover from.
  void end_page_process() {
    if (!view) return;
    g_signal_handlers_disconnect_by_data(view, this);
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
  }
  // With the typing probe: the main loop's longest stall of each second (a
  // 5 ms timer's lateness), logged beside the page's reports.
  double stall_last = 0, stall_longest = 0, stall_since = 0;
  guint stall_timer = 0;
  static gboolean on_stall_tick(gpointer data);
  static gboolean on_edge_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  static gboolean on_edge_press(GtkWidget* widget, GdkEventButton* event, gpointer data);

  // Pointer buttons wait for the keys pressed before them: WebKit sends key
  // presses to the page one at a time, each after the page took the last, and
  // pointer events on their own road, so under load a click could move the
  // focus before the keys typed ahead of it arrived and they would land in the
  // next field. Main thread only.
  KeyLedger keys;
  // Keys typed after a held press wait behind it, so they reach the field
  // that press focuses, not the one before it.
  std::deque<GdkEvent*> held_buttons;
  bool replaying = false;
  guint hold_limit = 0;  // gives held buttons back if the page stops answering
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean on_hold_limit(gpointer data);
  void restart_hold_limit();
  static constexpr guint kHoldWithoutProgressMs = 1000;
  void release_buttons();
};

namespace {

struct CallData {
  std::weak_ptr<WebViewHost::Impl> impl;
  uint64_t request = 0;
  uint64_t batch = 0;
  std::string marks;  // the test ids the batch sets, for timing what shows when
};

// "a,b" for the data-testid values a patch batch sets.
std::string test_ids_set_by(std::string_view batch) {
  static constexpr std::string_view kKey = "\"data-testid\",\"";
  std::string marks;
  for (size_t at = batch.find(kKey); at != std::string_view::npos; at = batch.find(kKey, at)) {
    at += kKey.size();
    const size_t end = batch.find('"', at);
    if (end == std::string_view::npos) break;
    if (!marks.empty()) marks += ',';
    marks.append(batch.substr(at, end - at));
    at = end;
  }
  return marks;
}

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data);
void on_batch_painted(GObject* source, GAsyncResult* result, gpointer data);
void on_batch_applied(GObject* source, GAsyncResult* result, gpointer data);

}  // namespace

WebViewHost::Impl::~Impl() {
  if (stall_timer) g_source_remove(stall_timer);
  if (hold_limit) g_source_remove(hold_limit);
  for (GdkEvent* e : held_buttons) gdk_event_free(e);
  if (cancellable) {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }
  if (content) g_signal_handlers_disconnect_by_data(content, this);
  if (context) g_signal_handlers_disconnect_by_data(context, this);
  if (window) {
    g_signal_handlers_disconnect_by_data(window, this);
    end_page_process();
    gtk_widget_destroy(window);
  }
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
}

void WebViewHost::Impl::build() {
  cancellable = g_cancellable_new();

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "app", &Impl::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context, ui::kFrameScheme, &Impl::on_frame_scheme, this, nullptr);
  // A secure context, so the page may use the clipboard API.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started), this);

  content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bridge", G_CALLBACK(&Impl::on_bridge), this);
  webkit_user_content_manager_register_script_message_handler(content, "bridge");
  const char* allow[] = {"app://kestrune/*", nullptr};
  std::string script = bridge_script(token, options.probe_ids);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  const GdkRGBA backdrop = {15 / 255.0, 17 / 255.0, 22 / 255.0, 1.0};  // the page's base colour: no white flash
  webkit_web_view_set_background_color(view, &backdrop);

  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission_request), this);
  // Ahead of the view's own handlers, so a press on an edge never reaches the page.
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(&Impl::on_edge_motion), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::on_edge_press), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(&Impl::on_key_press), this);
  g_signal_connect(view, "key-release-event", G_CALLBACK(&Impl::on_key_release), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::on_button), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(&Impl::on_button), this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The window's own surface is painted before the view's first frame: give
  // it the page's base colour too, or it shows light grey for a few frames.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window, window.background { background-color: #0f1116; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  const FirstPlacement first = first_placement(options.width, options.height, screen_work_area());
  gtk_window_set_default_size(GTK_WINDOW(window), first.width, first.height);
  if (first.move) gtk_window_move(GTK_WINDOW(window), first.x, first.y);
  auto icon = options.assets_dir / "kestrune.png";
  gtk_window_set_icon_from_file(GTK_WINDOW(window), icon.c_str(), nullptr);  // no icon is no failure
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
  load_boot_page();  // the page process starts now, while the app mounts
  if (!options.probe_ids.empty()) {
    stall_last = stall_since = monotonic_ms();
    stall_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, 5, &Impl::on_stall_tick, this, nullptr);
  }
}

gboolean WebViewHost::Impl::on_stall_tick(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->view) {
    self->stall_timer = 0;
    return G_SOURCE_REMOVE;
  }
  const double now = monotonic_ms();
  self->stall_longest = std::max(self->stall_longest, now - self->stall_last - 5);
  self->stall_last = now;
  if (now - self->stall_since < 1000) return G_SOURCE_CONTINUE;
  const double epoch =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  spdlog::info(R"(page probe {{"t":"probe","kind":"stall","ms":{:.1f},"at":{:.1f}}})", self->stall_longest, epoch);
  self->stall_longest = 0;
  self->stall_since = now;
  return G_SOURCE_CONTINUE;
}

void WebViewHost::Impl::load_boot_page() {
  page_ready = false;
  page_calls = 0;
  keys.clear();
  expect_boot_load = true;
  webkit_web_view_load_uri(view, std::string(kBootUri).c_str());
}

void WebViewHost::Impl::to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mu);
    inbox.push_back(std::move(fn));
    if (drain_scheduled) return;
    drain_scheduled = true;
  }
  auto* weak = new std::weak_ptr<Impl>(weak_from_this());
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &Impl::drain, weak,
                             [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); });
}

gboolean WebViewHost::Impl::drain(gpointer data) {
  auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock();
  if (!self) return G_SOURCE_REMOVE;
  std::deque<std::function<void()>> calls;
  {
    std::lock_guard lock(self->mu);
    calls.swap(self->inbox);
    self->drain_scheduled = false;
  }
  for (auto& call : calls) call();
  return G_SOURCE_REMOVE;
}

void WebViewHost::Impl::page_call(std::function<void()> fn) {
  if (!view) return;  // the window is gone
  if (!page_ready) {
    held.push_back(std::move(fn));
    return;
  }
  fn();
}

void WebViewHost::Impl::apply_batch(const std::string& batch) {
  if (!view) return;
  ++batches_sent;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // A GVariant string must be UTF-8; a stray invalid byte becomes U+FFFD rather than losing the batch.
  if (g_utf8_validate(batch.data(), static_cast<gssize>(batch.size()), nullptr)) {
    g_variant_dict_insert_value(&args, "b", g_variant_new_string(batch.c_str()));
  } else {
    gchar* valid = g_utf8_make_valid(batch.data(), static_cast<gssize>(batch.size()));
    g_variant_dict_insert_value(&args, "b", g_variant_new_take_string(valid));
  }
  // WebKit may run two of these calls in another order than they were made (a
  // large batch after the small ones made after it): the page puts them back.
  g_variant_dict_insert_value(&args, "n", next_page_call_number());
  GVariant* vars = g_variant_dict_end(&args);
  if (spdlog::should_log(spdlog::level::debug)) {
    // Resolves once the page has painted the batch (the frame after it, then a task).
    auto* call = new CallData{weak_from_this(), 0, batches_sent, test_ids_set_by(batch)};
    webkit_web_view_call_async_javascript_function(
        view,
        "window.kestrune.apply(JSON.parse(b), n);"
        "await new Promise(function (r) { requestAnimationFrame(function () { setTimeout(r, 0); }); });",
        -1, vars, nullptr, nullptr, cancellable, on_batch_painted, call);
    return;
  }
  webkit_web_view_call_async_javascript_function(view, "window.kestrune.apply(JSON.parse(b), n);", -1, vars, nullptr,
                                                 nullptr, cancellable, on_batch_applied, new uint64_t{batches_sent});
}

GVariant* WebViewHost::Impl::next_page_call_number() { return g_variant_new_double(static_cast<double>(++page_calls)); }

// Scripts are numbered with the batches, so the page runs each after the
// patches sent before it (a script that looks for a node waits for the batch
// that makes it). A page without our runtime runs them as they come.
void WebViewHost::Impl::call_in_turn(const std::string& js, const char* function, GAsyncReadyCallback done,
                                     gpointer data) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "n", next_page_call_number());
  const std::string body = std::string("const f = ") + function + " () {\n" + js +
                           "\n};\n"
                           "const k = window.kestrune;\n"
                           "return await (k && k.runInOrder ? k.runInOrder(n, f) : f());";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&args), nullptr, "app://kestrune/eval.js",
                                                 cancellable, done, data);
}

void WebViewHost::Impl::run_script(const std::string& js) {
  if (!view) return;
  call_in_turn(js, "function", nullptr, nullptr);
}

void WebViewHost::Impl::call_for_value(uint64_t request, const std::string& js) {
  if (!view) return;
  call_in_turn(js, "async function", on_eval_done, new CallData{weak_from_this(), request, 0, {}});
}

void WebViewHost::Impl::drag(int dom_button) {
  if (!window) return;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk_window || !pointer) return;
  const guint button = dom_button == 1 ? 2 : dom_button == 2 ? 3 : 1;
  const auto held_mask = button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  // Released before the press reached us: it was a click, and a move now
  // would follow the pointer with no button held.
  if (!(mask & held_mask)) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<gint>(button), x, y, GDK_CURRENT_TIME);
}

// ---- signal handlers ---------------------------------------------------------------------

void WebViewHost::Impl::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !path || !is_app_uri(uri)) {
    finish_not_found(request);
    return;
  }
  auto file = resolve_asset(self->options.assets_dir, path);
  if (!file) {
    spdlog::warn("app scheme: {} refused: {}", uri, file.error().to_string());
    finish_not_found(request);
    return;
  }
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file->path.c_str(), &bytes, &length, nullptr)) {
    finish_not_found(request);
    return;
  }
  GBytes* body = g_bytes_new_take(bytes, length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, std::string(file->mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (file->path.filename() == kBootPage) {
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void WebViewHost::Impl::on_frame_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto token = frame_token(uri ? uri : "");
  std::optional<std::string> document;
  if (token) {
    std::lock_guard lock(self->frames_mu);
    for (auto it = self->frames.begin(); it != self->frames.end(); ++it) {
      if (it->first == *token) {
        document = std::move(it->second);
        self->frames.erase(it);  // single use
        break;
      }
    }
  }
  if (!document) {
    finish_not_found(request);
    return;
  }
  const gsize length = document->size();
  GBytes* body = g_bytes_new(document->data(), length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kFrameContentSecurityPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void WebViewHost::Impl::on_bridge(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->view) return;
  const char* page = webkit_web_view_get_uri(self->view);
  if (!page || !is_boot_uri(page)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  char* raw = jsc_value_to_string(value);
  // Without the secret the message did not come from our page's top frame.
  auto stripped = strip_bridge_secret(raw ? raw : "", self->token);
  g_free(raw);
  if (!stripped) return;
  std::string message = std::move(*stripped);
  if (message == kKeySeenMessage) {
    self->keys.seen();
    if (self->keys.settled()) {
      self->release_buttons();
    } else if (self->hold_limit) {
      self->restart_hold_limit();
    }
    return;
  }
  if (message == kBootPaintedMessage) {
    spdlog::debug("boot page painted at {:.1f} ms (monotonic)", monotonic_ms());
    return;
  }
  if (!self->options.probe_ids.empty() && is_probe_message(message)) {
    spdlog::info("page probe {}", message);
    return;
  }
  if (self->options.on_message) self->options.on_message(std::move(message));
}

gboolean WebViewHost::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (self->expect_boot_load && is_boot_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Frames of our own content (sanitized previews, chart frames we serve).
    if (uri == "about:srcdoc" || uri == "about:blank" || frame_token(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // The app never leaves its page; a web link the user followed opens in the
  // system's browser instead.
  if (is_web_url(uri) &&
      (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action))) {
    spdlog::info("opening {} in the system browser", uri);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      spdlog::warn("could not open {}: {}", uri, error ? error->message : "unknown error");
      g_clear_error(&error);
    }
  } else {
    spdlog::warn("navigation to {} blocked", uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebViewHost::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) self->expect_boot_load = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_boot_uri(uri)) return;
  spdlog::debug("boot page loaded at {:.1f} ms (monotonic)", monotonic_ms());
  self->page_ready = true;
  // The page's helpers now run: a crash handler ends them by these ids.
  platform::remember_helpers(platform::own_children_named(kHelperProcessPrefix));
  auto calls = std::move(self->held);
  self->held.clear();
  for (auto& call : calls) call();
}

void WebViewHost::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                  gpointer data) {
  auto* self = static_cast<Impl*>(data);
  spdlog::error("the web view's page process ended ({}); loading the page again",
                reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or terminated");
  self->held.clear();  // meant for the page that is gone
  self->load_boot_page();
  if (self->options.on_page_reloaded) self->options.on_page_reloaded();
}

gboolean WebViewHost::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                            gpointer) {
  // Keep the editing entries; drop everything that navigates, opens windows,
  // downloads or inspects.
  static constexpr WebKitContextMenuAction kDropped[] = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    auto action = webkit_context_menu_item_get_stock_action(item);
    for (auto dropped : kDropped) {
      if (action == dropped) {
        webkit_context_menu_remove(menu, item);
        break;
      }
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

gboolean WebViewHost::Impl::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // Only our own scripts run in the page (see the content security policy),
  // and its clipboard fallbacks read the clipboard. Camera, location,
  // notifications...: none is ours to give.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void WebViewHost::Impl::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

void WebViewHost::Impl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->end_page_process();
  self->window = nullptr;
  self->view = nullptr;
  self->held.clear();
  if (self->options.on_closed) self->options.on_closed();
}

gboolean WebViewHost::Impl::on_edge_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) {
    if (self->edge_cursor && gdk_window) gdk_window_set_cursor(gdk_window, nullptr);  // the page sets its own again
    self->edge_cursor = false;
    return FALSE;
  }
  if (gdk_window) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), edge->cursor);
    gdk_window_set_cursor(gdk_window, cursor);
    if (cursor) g_object_unref(cursor);
  }
  self->edge_cursor = true;
  return TRUE;
}

gboolean WebViewHost::Impl::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->replaying && !self->held_buttons.empty()) {
    self->held_buttons.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return TRUE;
  }
  // Modifiers too: the page sees their keydown.
  if (self->page_ready && !self->keys.pressed({event->time, event->hardware_keycode})) {
    if (self->keys.settled()) self->release_buttons();
    return FALSE;  // one WebKit gave back: not a new key for the probe either
  }
  if (!self->options.probe_ids.empty()) {
    const double epoch =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    spdlog::info(R"(page probe {{"t":"probe","kind":"window_key","at":{:.1f}}})", epoch);
  }
  return FALSE;
}

gboolean WebViewHost::Impl::on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->replaying || self->held_buttons.empty()) return FALSE;
  self->held_buttons.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;
}

gboolean WebViewHost::Impl::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (self->replaying) return FALSE;
  if (self->keys.settled() && self->held_buttons.empty()) return FALSE;
  self->held_buttons.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  if (!self->hold_limit) self->restart_hold_limit();
  return TRUE;
}

// Held buttons wait for the keys before them as long as the page keeps taking
// keys (a busy page may take seconds over a backlog): a pointer press let
// through while WebKit still queues keys makes it drop them. Only a second
// without a key taken gives up on them.
void WebViewHost::Impl::restart_hold_limit() {
  if (hold_limit) g_source_remove(hold_limit);
  hold_limit = g_timeout_add(kHoldWithoutProgressMs, &Impl::on_hold_limit, this);
}

gboolean WebViewHost::Impl::on_hold_limit(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->hold_limit = 0;
  self->keys.clear();  // a key the page never reported
  self->release_buttons();
  return G_SOURCE_REMOVE;
}

void WebViewHost::Impl::release_buttons() {
  if (hold_limit) {
    g_source_remove(hold_limit);
    hold_limit = 0;
  }
  // In order; a press behind keys given back here waits again for the page
  // to take them (the key_seen that settles them releases the rest).
  while (!held_buttons.empty()) {
    GdkEvent* e = held_buttons.front();
    const bool press = e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS;
    if (press && !keys.settled()) {
      restart_hold_limit();
      return;
    }
    held_buttons.pop_front();
    if (view) {
      replaying = true;
      gtk_widget_event(GTK_WIDGET(view), e);
      replaying = false;
    }
    gdk_event_free(e);
  }
}

gboolean WebViewHost::Impl::on_edge_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  auto edge = edge_at(widget, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), edge->edge,
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

namespace {

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallData> call(static_cast<CallData*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  ui::EvalResult out;
  if (!value) {
    out.kind = ui::EvalResult::Kind::kError;
    out.value = error && error->message ? error->message : "the script failed";
  } else if (jsc_value_is_string(value)) {
    out.kind = ui::EvalResult::Kind::kString;
    char* s = jsc_value_to_string(value);
    out.value = s ? s : "";
    g_free(s);
  } else if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
    out.kind = ui::EvalResult::Kind::kNull;
  } else {
    out.kind = ui::EvalResult::Kind::kOther;
    char* s = jsc_value_to_json(value, 0);
    if (!s) s = jsc_value_to_string(value);
    out.value = s ? s : "";
    g_free(s);
  }
  g_clear_error(&error);
  if (value) g_object_unref(value);
  auto self = call->impl.lock();
  if (self && self->options.on_eval_answer) self->options.on_eval_answer(call->request, std::move(out));
}

// A batch the page could not apply leaves it out of step with the host's tree:
// never silent.
void on_batch_applied(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<uint64_t> batch(static_cast<uint64_t*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    g_object_unref(value);
  } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    spdlog::error("the page could not apply batch {}: {}", *batch,
                  error && error->message ? error->message : "unknown");
  }
  g_clear_error(&error);
}

void on_batch_painted(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallData> call(static_cast<CallData*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    spdlog::debug("painted batch {} at {:.1f} ms (monotonic); sets {}", call->batch, monotonic_ms(), call->marks);
    g_object_unref(value);
  } else {
    spdlog::debug("batch {} failed: {}", call->batch, error && error->message ? error->message : "unknown");
  }
  g_clear_error(&error);
}

}  // namespace

// ---- the host ------------------------------------------------------------------------------

void prepare_page_process_environment() {
  // The page's script engine marks its heap with one helper thread per core
  // and waits for the slowest. On a busy machine one of them is always
  // waiting for a core, and every collection held the typed keys back for
  // 100 ms or more; a single marker keeps them at a few milliseconds.
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
}

WebViewHost::WebViewHost(WebViewOptions options) : impl_(std::make_shared<Impl>(std::move(options))) { impl_->build(); }

WebViewHost::~WebViewHost() = default;

void WebViewHost::show() { gtk_widget_show_all(impl_->window); }

void WebViewHost::open_external(const std::string& url) {
  if (!is_web_url(url)) return;
  impl_->to_main([url] {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      spdlog::warn("could not open {}: {}", url, error ? error->message : "unknown error");
      g_clear_error(&error);
    }
  });
}

void WebViewHost::send_patches(const std::string& batch) {
  impl_->to_main([impl = impl_.get(), batch] { impl->page_call([impl, batch] { impl->apply_batch(batch); }); });
}

void WebViewHost::eval(const std::string& js) {
  impl_->to_main([impl = impl_.get(), js] { impl->page_call([impl, js] { impl->run_script(js); }); });
}

std::optional<std::string> WebViewHost::publish_frame(std::string document) {
  std::string token = random_token();
  std::lock_guard lock(impl_->frames_mu);
  impl_->frames.emplace_back(token, std::move(document));
  while (impl_->frames.size() > kMaxPendingFrames) impl_->frames.pop_front();
  return frame_uri(token);
}

void WebViewHost::eval_value(uint64_t request, const std::string& js) {
  impl_->to_main([impl = impl_.get(), request, js] {
    impl->page_call([impl, request, js] { impl->call_for_value(request, js); });
  });
}

void WebViewHost::begin_drag(int button) {
  impl_->to_main([impl = impl_.get(), button] { impl->drag(button); });
}

void WebViewHost::minimize() {
  impl_->to_main([impl = impl_.get()] {
    if (impl->window) gtk_window_iconify(GTK_WINDOW(impl->window));
  });
}

void WebViewHost::toggle_maximize() {
  impl_->to_main([impl = impl_.get()] {
    if (!impl->window) return;
    auto* w = GTK_WINDOW(impl->window);
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  });
}

void WebViewHost::choose_open(const ui::OpenFilesRequest& request,
                              std::function<void(std::vector<std::filesystem::path>)> done) {
  impl_->to_main([impl = impl_.get(), request, done = std::move(done)]() mutable {
    show_open_dialog(impl->window ? GTK_WINDOW(impl->window) : nullptr, request, std::move(done));
  });
}

void WebViewHost::choose_save(const ui::SaveFileRequest& request,
                              std::function<void(std::optional<std::filesystem::path>)> done) {
  impl_->to_main([impl = impl_.get(), request, done = std::move(done)]() mutable {
    show_save_dialog(impl->window ? GTK_WINDOW(impl->window) : nullptr, request, std::move(done));
  });
}

void WebViewHost::close() {
  impl_->to_main([impl = impl_.get()] {
    if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
  });
}

}  // namespace kestrune::window
