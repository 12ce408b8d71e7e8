/*
 * Turns one argument object into a single web request and the reply into compact JSON. Arguments
 * are normalized and checked first, so a missing address, a malformed method or a bad header ends
 * the call before anything is sent. The blocking web_fetch then runs through offload while the
 * coroutine waits. A failed check or fetch becomes a ToolRuntimeError carrying the tool's name,
 * while an HTTP error status is still an ordinary result.
 */
#include "tools/web/http_request_tool.h"

#include "core/offload.h"
#include "core/unicode_text.h"
#include "tools/web/html_text.h"
#include "tools/web/web_client.h"

#include <fmt/format.h>

namespace kestrune::tools {

namespace {

constexpr const char* kTool = "http_request";

ToolRuntimeError failed(std::string details) { return ToolRuntimeError::execution_failed(kTool, std::move(details)); }

// A string under "url" wins and is taken unchecked; "input" is the fallback and counts only when
// it begins with a lower-case http or https scheme.
std::optional<std::string> request_url(const Json& a) {
  if (!a.is_object()) return std::nullopt;
  if (auto it = a.find("url"); it != a.end() && it->is_string()) return it->get<std::string>();
  if (auto it = a.find("input"); it != a.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s.starts_with("http://") || s.starts_with("https://")) return s;
  }
  return std::nullopt;
}

// Only the stored name is lowered, so `name` must be passed in lower case.
bool has_header(const WebRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (unicode_lower(k) == name) return true;
  }
  return false;
}

// Visible ASCII and tabs only; anything else reads as "unknown".
std::string shown_content_type(const std::optional<std::string>& value) {
  if (!value) return "unknown";
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "unknown";
  }
  return *value;
}

}  // namespace

boost::asio::awaitable<ToolResult> run_http_request(Json args, long timeout_ms) {
  const Json a = normalize_tool_args(args);
  std::string method = "GET";
  if (a.is_object()) {
    if (auto it = a.find("method"); it != a.end() && it->is_string()) method = it->get<std::string>();
  }
  method = unicode_upper(method);

  // This also covers arguments that are no object: they give no address, so the find calls further
  // down run on an object only.
  auto url = request_url(a);
  if (!url) co_return failed("Missing URL for HTTP request.");
  if (!is_method_token(method))
    co_return failed(fmt::format("Unsupported HTTP method '{}': invalid HTTP method", method));

  WebRequest request;
  request.method = method;
  request.url = *url;
  request.user_agent = std::string(kHttpToolAgent);
  request.timeout_ms = timeout_ms;
  if (auto it = a.find("headers"); it != a.end() && it->is_object()) {
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) continue;
      const auto& text = value.get_ref<const std::string&>();
      if (!is_header_name(name)) co_return failed(fmt::format("builder error: invalid HTTP header name '{}'", name));
      if (!is_header_value(text))
        co_return failed(fmt::format("builder error: invalid HTTP header value for '{}'", name));
      request.headers.emplace_back(name, text);
    }
  }
  // When both are given, body wins and json is ignored. The headers are read before this, so a
  // content type set by the caller, in whatever letter case, is kept.
  if (auto body = a.find("body"); body != a.end()) {
    request.body = text_or_json(*body);
    // The body goes as given: no form content type slips in.
    if (!has_header(request, "content-type")) request.headers.emplace_back("Content-Type", "");
  } else if (auto json = a.find("json"); json != a.end()) {
    request.body = compact_json(*json);
    if (!has_header(request, "content-type")) request.headers.emplace_back("Content-Type", "application/json");
  }

  // The job owns the request, so it needs none of the coroutine's locals while it runs.
  auto job = [request = std::move(request)](const std::atomic<bool>& cancel) { return web_fetch(request, &cancel); };
  auto resp = co_await offload(std::move(job));
  if (!resp) co_return failed(resp.error().message());
  // Markup is removed before the cut, so the 6000 characters are spent on readable text. A 404
  // comes back here with ok false.
  co_return compact_json(Json{{"status", resp->status},
                              {"ok", resp->status >= 200 && resp->status <= 299},
                              {"url", resp->url},
                              {"content_type", shown_content_type(resp->content_type)},
                              {"body", truncate_chars(html_to_text(resp->text), 6000)}});
}

}  // namespace kestrune::tools
