/*
 * Performs one blocking HTTP exchange and hands back its status, final address and body as UTF-8
 * text. web_fetch copies the request into the network layer's form, picks the content type out of
 * the reply and passes it to decode_body, which converts through ICU when a charset other than
 * UTF-8 is named. The other functions work apart from the fetch: they resolve references, encode
 * form text, word status codes and check methods and headers before a request is built. No state
 * is kept between calls.
 */
#include "tools/web/web_client.h"

#include "core/text.h"
#include "net/curl_api.h"
#include "net/http.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

namespace kestrune::tools {

namespace {

// A bound on what one page may hold in memory; far above any real page.
constexpr size_t kMaxBodyBytes = 32u << 20;

struct Phrase {
  long code;
  std::string_view text;
};
// Searched from front to back, so a new code may stand anywhere in the table; if a code were
// listed twice, the first entry would win.
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The whole value is lowered first, so `text/html; Charset="ISO-8859-1"` gives iso-8859-1. An
// empty charset is passed over and a later parameter may still supply one.
std::optional<std::string> charset_of(std::string_view content_type) {
  std::string lower = ascii_lower(content_type);
  for (const auto& param : split(lower, ';')) {
    std::string p = trim(param);
    if (!p.starts_with("charset=")) continue;
    std::string value = trim(p.substr(8));
    // The length test keeps a lone quote, which is both front and back, from being taken for a
    // quoted pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// Plain ranges keep the answer independent of the locale; bytes from 0x80 up are refused.
bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Blanks, controls and bytes beyond ASCII are percent-encoded before the
// reference is read, as browsers do with hrefs found in pages.
std::string encode_reference(std::string_view ref) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ref) {
    // The percent sign is left alone, so escapes already present are not encoded twice: "a b%20c"
    // becomes "a%20b%20c".
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { net::curl::url_cleanup(u); }
};

}  // namespace

// The view points into the constant table, so callers may keep it.
std::optional<std::string_view> reason_phrase(long status) {
  for (const auto& p : kPhrases) {
    if (p.code == status) return p.text;
  }
  return std::nullopt;
}

std::string status_line(long status) {
  auto phrase = reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

// Each failure on the way, be it an unknown charset name or a failed conversion, falls back to
// reading the bytes as UTF-8 with replacements, so the caller gets text in every case.
std::string decode_body(std::string_view body, std::optional<std::string_view> content_type) {
  auto charset = content_type ? charset_of(*content_type) : std::nullopt;
  if (!charset || *charset == "utf-8" || *charset == "utf8") return utf8_lossy(body);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(charset->c_str(), &status);
  if (U_FAILURE(status) || !conv) return utf8_lossy(body);
  std::unique_ptr<UConverter, void (*)(UConverter*)> guard(conv, ucnv_close);
  // ICU takes a 32-bit length. The limit web_fetch sets, 32 << 20 or 33,554,432 bytes, fits well
  // within it.
  icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), conv, status);
  if (U_FAILURE(status)) return utf8_lossy(body);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& reference) {
  std::unique_ptr<CURLU, UrlDeleter> url(net::curl::url());
  if (!url) return std::nullopt;
  // Lets curl parse addresses whose scheme it cannot fetch, so resolving one does not fail for
  // that reason alone.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (net::curl::url_set(url.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK) return std::nullopt;
  std::string ref = encode_reference(reference);
  // Setting a full URL on a handle that already holds one resolves it against the first, so the
  // base must be set before. With a base path of /docs/a.html, the reference b.html gives
  // /docs/b.html.
  if (net::curl::url_set(url.get(), CURLUPART_URL, ref.c_str(), flags) != CURLUE_OK) return std::nullopt;
  char* out = nullptr;
  if (net::curl::url_get(url.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  // The string belongs to curl and must go back through its own free, so it is copied first.
  std::string text(out);
  net::curl::free(out);
  return text;
}

// Works byte by byte: "a b&c" becomes "a+b%26c", and a two-byte UTF-8 letter becomes two escapes.
// The unsigned loop variable keeps the shift within the 16 hex digits.
std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool is_method_token(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// Header names follow the same token rule as methods, which shuts out colons, blanks and line
// breaks as well as the empty name.
bool is_header_name(std::string_view name) { return is_method_token(name); }

// An empty value passes, which run_http_request relies on for its blank Content-Type. Bytes from
// 0x80 up pass too.
bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    // No line breaks or NUL: a value can never end its header and start another.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// An error means the exchange itself failed; a reply with status 500 is a normal response. The
// method and headers are passed on as given, so callers check them beforehand. The flag behind
// cancel must stay alive until the call returns.
Result<WebResponse> web_fetch(const WebRequest& request, const std::atomic<bool>* cancel) {
  net::HttpRequest req;
  req.method = request.method;
  req.url = request.url;
  req.headers = request.headers;
  req.body = request.body;
  req.user_agent = request.user_agent;
  req.follow_redirects = true;
  req.max_redirects = 10;
  req.total_timeout_ms = request.timeout_ms;
  // Connecting shares the total limit, so a slow connect may use up the whole time.
  req.connect_timeout_ms = request.timeout_ms;
  req.max_body_bytes = kMaxBodyBytes;
  req.cancel = cancel;
  auto resp = net::http_request(req);
  if (!resp) return resp.error();
  WebResponse out;
  out.status = resp->status;
  out.url = resp->effective_url.empty() ? request.url : resp->effective_url;
  for (const auto& [name, value] : resp->headers) {
    // The name is compared in lower case as it stands, and the first match wins.
    if (name == "content-type") {
      out.content_type = value;
      break;
    }
  }
  out.text = decode_body(resp->body, out.content_type);
  return out;
}

}  // namespace kestrune::tools
