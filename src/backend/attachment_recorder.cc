/*
 * Finds file paths named in a message's text and records the files as attachments of that message.
 * Each line yields at most one candidate, which is normalised, resolved against the produced-file
 * folders and dropped if it does not resolve or was already named. Files named under the asset
 * folder are recorded by their web path; others are first copied into the attachment store and
 * recorded by the copy's path. The full list of accepted files is built before the first copy or
 * row is made.
 */
#include "backend/attachment_recorder.h"

#include "backend/conversations.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/attachment_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace kestrune::backend {

namespace fs = std::filesystem;

namespace {

// Tried in this order, so when a line holds both forms, a usable image marker wins even if the
// file marker stands before it.
constexpr std::string_view kMarkers[] = {"[[ATTACH_IMAGE:", "[[ATTACH_FILE:"};

// Compared with the lowercased line, so entries must be lowercase.
constexpr std::string_view kBareSuffixes[] = {".pdf",  ".docx", ".doc", ".xlsx", ".xls",  ".csv", ".zip",
                                              ".json", ".txt",  ".png", ".jpg",  ".jpeg", ".webp"};

struct MimeType {
  std::string_view extension;
  std::string_view type;
};
// Extensions are lowercase and have no dot, the form in which content_type_for looks them up.
constexpr MimeType kMimeTypes[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"csv", "text/csv"},
    {"json", "application/json"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"xml", "text/xml"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

// Takes the trimmed text between a marker and the next "]]": "[[ATTACH_FILE: out/a.pdf ]]" gives
// "out/a.pdf". A marker that is unclosed or blank inside does not end the search; the next marker
// is tried.
std::optional<std::string> marker_candidate(std::string_view line) {
  const std::string_view t = kestrune::trim_unicode_view(line);
  for (auto marker : kMarkers) {
    const size_t at = t.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view after = t.substr(at + marker.size());
    const size_t close = after.find("]]");
    if (close == std::string_view::npos) continue;
    const std::string_view inner = kestrune::trim_unicode_view(after.substr(0, close));
    if (!inner.empty()) return std::string(inner);
  }
  return std::nullopt;
}

// Takes the target of a Markdown image: "![Chart](out/chart.png)" gives "out/chart.png".
std::optional<std::string> markdown_candidate(std::string_view line) {
  if (line.find("![") == std::string_view::npos) return std::nullopt;
  const size_t open = line.find("](");
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view after = line.substr(open + 2);
  const size_t close = after.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inner = kestrune::trim_unicode_view(after.substr(0, close));
  if (inner.empty()) return std::nullopt;
  return std::string(inner);
}

void strip_prefix_repeatedly(std::string_view& s, std::string_view prefix) {
  while (s.substr(0, prefix.size()) == prefix) s.remove_prefix(prefix.size());
}

void strip_char_both_ends(std::string_view& s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
}

// Treats the whole line as a path once list bullets, quoting and closing punctuation are gone: "*
// out/Report.PDF;" gives "out/Report.PDF". Lowercasing serves the suffix test only, and the result
// keeps its case. A sentence that ends in a known suffix also passes whole, and is left for the
// later path resolution to drop.
std::optional<std::string> bare_candidate(std::string_view line) {
  std::string_view t = kestrune::trim_unicode_view(line);
  strip_prefix_repeatedly(t, "- ");
  strip_prefix_repeatedly(t, "* ");
  strip_char_both_ends(t, '`');
  strip_char_both_ends(t, '"');
  while (!t.empty() && (t.back() == '.' || t.back() == ',' || t.back() == ';')) t.remove_suffix(1);
  if (t.empty() || t.back() == ':') return std::nullopt;
  const std::string lower = kestrune::unicode_lower(t);
  const bool known = std::any_of(std::begin(kBareSuffixes), std::end(kBareSuffixes),
                                 [&](std::string_view suffix) { return lower.ends_with(suffix); });
  if (!known) return std::nullopt;
  return std::string(t);
}

// Splits at "\n" and drops a "\r" before it, so "a\r\nb\n" gives "a" and "b" with no empty line at
// the end. The views point into `content`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    std::string_view line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lossy conversion alters invalid bytes, so the text comes back equal only if it was valid.
bool valid_utf8(std::string_view s) { return utf8_lossy(s) == s; }

// The web-view asset folder: a path whose components begin with "assets" or
// with "." and then "assets".
bool names_asset_folder(const fs::path& p) {
  auto it = p.begin();
  if (it == p.end()) return false;
  if (*it == ".") ++it;
  return it != p.end() && *it == "assets";
}

// The fallback also covers a path ending in a slash, which has no file name.
std::string last_component(const fs::path& p, std::string_view fallback) {
  const std::string name = p.filename().string();
  if (name.empty() || !valid_utf8(name)) return std::string(fallback);
  return name;
}

// Both "./assets/a.png" and "assets/a.png" become "/assets/a.png"; a path that already starts with
// a slash is kept.
std::string web_path(std::string text) {
  if (text.rfind("./", 0) == 0) text.erase(0, 2);
  if (!text.empty() && text.front() == '/') return text;
  return "/" + text;
}

}  // namespace

// Goes from the most explicit form to the loosest. The bare form has to come last, because it
// accepts a line by its ending alone.
std::optional<std::string> attachment_candidate(std::string_view line) {
  if (auto c = marker_candidate(line)) return c;
  if (auto c = markdown_candidate(line)) return c;
  return bare_candidate(line);
}

namespace {

struct Accepted {
  fs::path named;  // as the message wrote it, normalised
  fs::path real;   // resolved, inside an allowed folder
};

std::vector<Accepted> accepted_paths(std::string_view content, const platform::ProducedFileRoots& roots) {
  std::vector<Accepted> out;
  for (auto line : split_lines(content)) {
    auto candidate = attachment_candidate(line);
    if (!candidate) continue;
    const fs::path named(normalize_attachment_path(*candidate));
    // Folders, missing files and anything outside the produced-file folders
    // are skipped alike; a folder must not end the recording of the files
    // after it.
    auto real = platform::resolve_produced_file(named, roots);
    if (!real) continue;
    // Duplicates are judged by the path as written after normalising, not by the resolved file;
    // the first mention keeps its place.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const Accepted& a) { return a.named == named; });
    if (!seen) out.push_back({named, std::move(*real)});
  }
  return out;
}

}  // namespace

std::string normalize_attachment_path(std::string_view candidate) {
  constexpr std::string_view kScheme = "file://";
  if (candidate.substr(0, kScheme.size()) == kScheme) candidate.remove_prefix(kScheme.size());
  std::string out(candidate);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string content_type_for(std::string_view file_name) {
  const std::string ext = fs::path(file_name).extension().string();
  // Below two characters there is no extension or just a dot. A name such as ".png" counts as
  // having no extension, so it gets the generic type too.
  if (ext.size() < 2 || !valid_utf8(ext)) return "application/octet-stream";
  const std::string lower = ascii_lower(std::string_view(ext).substr(1));
  for (const auto& m : kMimeTypes) {
    if (m.extension == lower) return std::string(m.type);
  }
  return "application/octet-stream";
}

// Stops at the first copy or insert that fails and reports nothing to the caller; attachments
// recorded before that point are not undone here.
void record_named_attachments(db::Connection& conn, int64_t message_id, std::string_view content,
                              const platform::ProducedFileRoots& roots) {
  const auto accepted = accepted_paths(content, roots);
  if (accepted.empty()) return;
  const platform::AttachmentStore store(roots.base_dir);
  std::error_code ec;

  for (const auto& a : accepted) {
    std::string filename;
    std::string file_path;
    if (names_asset_folder(a.named)) {
      filename = last_component(a.named, "file");
      file_path = web_path(a.named.string());
    } else {
      const std::string name = last_component(a.named, "assistant-file");
      auto copied = store.copy_in(fmt::format("assistant-{}", message_id), a.real, name);
      if (!copied) return;
      // Read back from the stored path, so the recorded name matches the copy even if the store
      // chose another one.
      filename = fs::path(*copied).filename().string();
      file_path = std::move(*copied);
    }
    const auto size = fs::file_size(a.real, ec);
    // A size that cannot be read is recorded as 0 and does not cost the message its attachment.
    const int64_t bytes = ec ? 0 : static_cast<int64_t>(size);
    if (!add_attachment(conn, message_id, filename, file_path, content_type_for(a.named.filename().string()), bytes)) {
      return;
    }
  }
}

}  // namespace kestrune::backend
