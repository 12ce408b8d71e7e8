/*
 * Finds a built-in tool by name and runs it as a coroutine. run_native_tool looks the name up in
 * kNativeTools and passes the arguments, and the context where needed, to the matching branch. The
 * web tools are awaited directly, while the clipboard, launcher, export and document work runs as
 * a job through offload. The clipboard and launcher tools first await gate(), and a refusal ends
 * the call before their job starts. A failed clipboard, launcher or document job becomes an
 * execution_failed error under the tool's name.
 */
#include "tools/runtime/native_tools.h"

#include "core/offload.h"
#include "core/unicode_text.h"
#include "platform/clipboard.h"
#include "platform/launcher.h"
#include "tools/documents/document_writer.h"
#include "tools/runtime/desktop_seam.h"
#include "tools/runtime/export_asset.h"
#include "tools/web/http_request_tool.h"

#include <fmt/format.h>

#include <cstdio>

namespace kestrune::tools {

namespace asio = boost::asio;

namespace {

enum class Native {
  kLinks,
  kBrowse,
  kSearch,
  kExtract,
  kHttpRequest,
  kAppLauncher,
  kExport,
  kClipboardRead,
  kClipboardWrite,
  kDocumentWriter,
};

struct NativeTool {
  std::string_view name;
  Native kind;
};

// Twelve names for ten kinds: stealth_browse runs the same code as web_browse, and stealth_search
// the same as web_search. A new kind needs a row here and a case in run_native_tool; without the
// case its name would be answered as not native.
constexpr NativeTool kNativeTools[] = {
    {"web_links", Native::kLinks},
    {"web_browse", Native::kBrowse},
    {"web_search", Native::kSearch},
    {"web_extract", Native::kExtract},
    {"http_request", Native::kHttpRequest},
    {"app_launcher", Native::kAppLauncher},
    {"export_asset", Native::kExport},
    {"clipboard_read", Native::kClipboardRead},
    {"stealth_browse", Native::kBrowse},
    {"stealth_search", Native::kSearch},
    {"clipboard_write", Native::kClipboardWrite},
    {"document_writer", Native::kDocumentWriter},
};

// The match is exact and case-sensitive, so "Web_Search" finds nothing.
std::optional<Native> native_kind(std::string_view name) {
  for (const auto& t : kNativeTools) {
    if (t.name == name) return t.kind;
  }
  return std::nullopt;
}

// The computer-control gate, when the desktop layer installed one.
asio::awaitable<std::optional<ToolRuntimeError>> gate(std::string tool, std::string action, Json details,
                                                      ToolContext context) {
  // This reference points into the installed table, so the slots must not be replaced while a
  // check is being awaited.
  const auto& check = desktop_tools().check_action;
  if (!check) co_return std::nullopt;
  DesktopCall call{std::move(context.domain), std::move(context.operator_wait)};
  co_return co_await check(std::move(tool), std::move(action), std::move(details), std::move(call));
}

void print_line(const std::string& line) {
  // The flush makes the line appear at once even when stdout is a pipe or a file, where it would
  // otherwise sit in the buffer.
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

bool is_native_tool_name(std::string_view name) { return native_kind(name).has_value(); }

asio::awaitable<ToolResult> run_clipboard_read(ToolContext context) {
  auto refused = co_await gate("clipboard_read", "read", Json::object(), std::move(context));
  if (refused) co_return std::move(*refused);
  auto read = co_await offload([](const std::atomic<bool>&) { return platform::read_clipboard_text(); });
  if (!read) co_return ToolRuntimeError::execution_failed("clipboard_read", read.error().message());
  // Text made only of blanks is answered as an empty "text", not as an error.
  co_return compact_json(Json{{"action", "clipboard_read"}, {"text", trim_unicode(*read)}});
}

asio::awaitable<ToolResult> run_clipboard_write(Json args, ToolContext context) {
  std::string text = request_text(args);
  // Tested before the gate, so a blank write is never put to it. The test does not change the
  // text: the gate and the clipboard both get it exactly as request_text returned it.
  if (is_unicode_blank(text)) {
    co_return ToolRuntimeError::execution_failed("clipboard_write", "clipboard_write requires text input.");
  }
  Json details = Json::object();
  details["text"] = text;
  auto refused = co_await gate("clipboard_write", "write", std::move(details), std::move(context));
  if (refused) co_return std::move(*refused);
  // The job takes a copy because the text is still needed for the character count in the answer.
  auto job = [text](const std::atomic<bool>&) { return platform::write_clipboard_text(text); };
  auto written = co_await offload(std::move(job));
  if (!written) co_return ToolRuntimeError::execution_failed("clipboard_write", written.error().message());
  co_return compact_json(Json{{"action", "clipboard_write"}, {"written", true}, {"characters", char_count(text)}});
}

asio::awaitable<ToolResult> run_app_launcher(Json args, ToolContext context) {
  const Json a = normalize_tool_args(args);
  std::optional<std::string> app;
  if (a.is_object()) {
    // "app" wins over "input", but only when it is a string: {"app": 5, "input": "calc"} launches
    // "calc". An empty string counts as found and goes on to the gate.
    for (auto key : {"app", "input"}) {
      auto it = a.find(key);
      if (it != a.end() && it->is_string()) {
        app = it->get<std::string>();
        break;
      }
    }
  }
  if (!app) co_return ToolRuntimeError::execution_failed("app_launcher", "Missing app name to launch.");
  Json details = Json::object();
  details["app"] = *app;
  auto refused = co_await gate("app_launcher", "launch", std::move(details), std::move(context));
  if (refused) co_return std::move(*refused);
  auto job = [name = *app](const std::atomic<bool>&) { return platform::launch_app(name); };
  auto launched = co_await offload(std::move(job));
  if (!launched) co_return ToolRuntimeError::execution_failed("app_launcher", launched.error().message());
  co_return fmt::format("Launched '{}'.", *app);
}

asio::awaitable<ToolResult> run_document_writer(Json args) {
  print_line("🛠️ DEBUG: Calling native_document_writer\n");
  // Off the engine's thread; a time-out or Stop raises the flag, and the writer
  // then leaves no file.
  auto job = [args = std::move(args)](const std::atomic<bool>& cancelled) {
    return native_document_writer(args, Clock::system(), &cancelled);
  };
  auto written = co_await offload(std::move(job));
  if (!written) {
    // Built before the print so that the console line and the tool's answer carry the same
    // message.
    auto error = ToolRuntimeError::execution_failed("document_writer", written.error().message());
    print_line(fmt::format("❌ DEBUG: native_document_writer failed: {}\n", error.message()));
    co_return error;
  }
  print_line(fmt::format("🛠️ DEBUG: native_document_writer returned: {}\n", *written));
  co_return std::move(*written);
}

// No value means only that the name is not native. A native tool that fails still returns a value,
// holding its error, so the caller does not go on to the row's language.
asio::awaitable<std::optional<ToolResult>> run_native_tool(std::string name, Json args, ToolContext context) {
  auto kind = native_kind(name);
  if (!kind) co_return std::nullopt;
  switch (*kind) {
    case Native::kLinks:
      co_return co_await list_page_links(std::move(args), context.web);
    case Native::kBrowse:
      co_return co_await browse_page(std::move(args), context.web);
    case Native::kSearch:
      co_return co_await search_web(std::move(args), context.web);
    case Native::kExtract:
      co_return co_await extract_page(std::move(args), context.web);
    case Native::kHttpRequest:
      co_return co_await run_http_request(std::move(args), context.web.request_timeout_ms);
    case Native::kAppLauncher:
      co_return co_await run_app_launcher(std::move(args), std::move(context));
    case Native::kExport: {
      // export_asset's default roots and Downloads folder are worked out at this call, so inside
      // the job and not when it is queued.
      auto job = [args = std::move(args)](const std::atomic<bool>&) { return export_asset(args); };
      co_return co_await offload(std::move(job));
    }
    case Native::kClipboardRead:
      co_return co_await run_clipboard_read(std::move(context));
    case Native::kClipboardWrite:
      co_return co_await run_clipboard_write(std::move(args), std::move(context));
    case Native::kDocumentWriter:
      co_return co_await run_document_writer(std::move(args));
  }
  co_return std::nullopt;
}

}  // namespace kestrune::tools
