/*
 * Turns a request path into a canonical file below the assets folder, with its content type, or an
 * error. The path loses its query, is percent-decoded once and is checked segment by segment; only
 * then does the file system resolve it, and the result is compared with the canonical root. The
 * text checks must follow the decoding, and the containment check must follow the resolving of
 * symlinks.
 */
#include "window/asset_path.h"

#include "platform/module.h"

#include <system_error>

namespace kestrune::window {
namespace {

struct MimeRow {
  std::string_view extension;
  std::string_view mime;
};
constexpr MimeRow kMimeTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2e" becomes 2 * 16 + 14 = 46, a '.', while "%252e" yields the
// text "%2e" and is not decoded again.
Result<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must exist: in "a%4" the '%' is at 1, and 1 + 2 reaches the size 3, so it is an
    // error.
    if (i + 2 >= in.size()) return Error("bad percent escape");
    int hi = hex_value(in[i + 1]);
    int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return Error("bad percent escape");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Refusing empty segments also refuses "a//b", a trailing slash and a bare "/assets/".
bool is_plain_segment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    if (c == '\\' || c == '\0') return false;
  }
  return true;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool is_within(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  // Compares whole components, not characters, so "/x/assets2" does not count as lying below
  // "/x/assets".
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

Result<AssetFile> resolve_asset(const std::filesystem::path& assets_dir, std::string_view request_path) {
  // Query and fragment never name a file.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::filesystem::path relative;
  if (request_path == "/" || request_path == "/index.html") {
    relative = std::string(kBootPage);
  } else {
    constexpr std::string_view kPrefix = "/assets/";
    if (request_path.substr(0, kPrefix.size()) != kPrefix) return Error("not an asset path");
    auto decoded = percent_decode(request_path.substr(kPrefix.size()));
    if (!decoded) return decoded.error().context("refused asset path");
    std::string_view rest = *decoded;
    // Splits the decoded text, so an encoded slash ("%2f") separates segments just like a plain
    // one and cannot hide a ".." inside a segment.
    while (true) {
      auto slash = rest.find('/');
      auto segment = rest.substr(0, slash);
      if (!is_plain_segment(segment)) return Error("refused asset path");
      relative /= std::string(segment);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }

  std::error_code ec;
  auto root = std::filesystem::canonical(assets_dir, ec);
  if (ec) return Error(ec.message()).context("assets folder unavailable");
  // canonical() needs the file to exist, so a missing asset fails here, before the containment
  // check.
  auto file = std::filesystem::canonical(root / relative, ec);
  if (ec) return Error("no such asset");
  if (!is_within(root, file)) return Error("refused asset path");  // a symlink pointing outside
  // A folder passes the checks above and is refused here.
  if (!std::filesystem::is_regular_file(file, ec)) return Error("no such asset");
  return AssetFile{file, mime_type_for(file)};
}

std::string_view mime_type_for(const std::filesystem::path& file) {
  // The match is exact and case-sensitive: "a.PNG" gets the octet-stream fallback.
  auto ext = file.extension().string();
  for (const auto& row : kMimeTypes) {
    if (row.extension == ext) return row.mime;
  }
  return "application/octet-stream";
}

std::filesystem::path assets_dir_beside_executable() {
  auto dir = platform::program_dir();
  // Without a known program folder, the path is relative to the working directory.
  if (!dir) return "assets";
  return *dir / "assets";
}

}  // namespace kestrune::window
