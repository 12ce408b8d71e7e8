// The HTTP side of the web tools and of http_request: one GET (or any method)
// per call through net::http_request, redirects followed up to 10 times over
// http and https only, a 30-second limit per request, and the body read as
// text in the charset its Content-Type names. Blocking: callers run it off
// the app executor.
#pragma once

#include "core/error.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::tools {

inline constexpr std::string_view kBrowserAgent = "Mozilla/5.0 Kestrune/0.1.3";
inline constexpr std::string_view kSearchAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
inline constexpr std::string_view kHttpToolAgent = "Kestrune/0.1.3 (+local-first mission control)";

struct WebRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string user_agent;
  long timeout_ms = 30000;
};

struct WebResponse {
  long status = 0;
  std::string url;  // after redirects
  std::optional<std::string> content_type;
  std::string text;  // the body decoded to UTF-8, invalid sequences replaced
};

// The error's message is the client's text ("Couldn't connect to server" ...).
Result<WebResponse> web_fetch(const WebRequest& request, const std::atomic<bool>* cancel = nullptr);

// Body bytes to UTF-8 by the charset parameter of a Content-Type value
// (UTF-8 when there is none or it is unknown).
std::string decode_body(std::string_view body, std::optional<std::string_view> content_type);

// "200 OK"; "<unknown status code>" in place of a phrase for codes without one.
std::string status_line(long status);
std::optional<std::string_view> reason_phrase(long status);

// A reference resolved against an absolute base address; none when either
// cannot be read.
std::optional<std::string> resolve_url(const std::string& base, const std::string& reference);

// application/x-www-form-urlencoded: blanks as "+", others percent-encoded.
std::string form_urlencode(std::string_view text);

// An HTTP method token: at least one of ALPHA / DIGIT / !#$%&'*+-.^_`|~
bool is_method_token(std::string_view method);
bool is_header_name(std::string_view name);
bool is_header_value(std::string_view value);

}  // namespace kestrune::tools
