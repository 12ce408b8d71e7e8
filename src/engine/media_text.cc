/*
 * Decides from a file's extension how its text is obtained, and words the prompt and the notes
 * that go with it. `file_kind` gives the lower-cased extension that the other functions compare
 * exactly, so kinds must come from it or have the same form. Nothing here touches a file or keeps
 * state.
 */
#include "engine/media_text.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::engine {

namespace {

// Includes gif, which `native_extraction_for` leaves without OCR, so a gif's text comes from the
// vision step alone.
bool is_image_kind(std::string_view kind) {
  return kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "webp" || kind == "gif";
}

// Files whose bytes are text: notes, data and source files.
constexpr std::string_view kTextKinds[] = {
    "txt", "text", "csv", "tsv", "md",   "markdown", "json", "jsonl", "ndjson", "log", "xml", "yaml",
    "yml", "toml", "ini", "cfg", "conf", "html",     "htm",  "py",    "js",     "ts",  "c",   "h",
    "cc",  "cpp",  "hpp", "rs",  "go",   "java",     "sh",   "sql",   "rst",    "tex",
};

// Exact match against the table: the kind must be lower-case and carry no dot.
bool is_text_kind(std::string_view kind) {
  for (auto k : kTextKinds) {
    if (k == kind) return true;
  }
  return false;
}

}  // namespace

// Cuts the directory off first, so a dot in a folder name is not taken for an extension:
// "v1.2/README" gives "". Only the last dot counts: "a/b.tar.gz" gives "gz". A name that ends in a
// dot gives "" as well.
std::string file_kind(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return "";
  return unicode_lower(name.substr(dot + 1));
}

// An unknown or empty kind falls through to None, which the caller reports as having no text
// reader.
NativeExtraction native_extraction_for(std::string_view kind) {
  if (kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "webp") return NativeExtraction::Ocr;
  if (kind == "pdf") return NativeExtraction::Pdf;
  if (kind == "docx") return NativeExtraction::Word;
  if (is_text_kind(kind)) return NativeExtraction::Text;
  return NativeExtraction::None;
}

bool needs_vision_step(std::string_view kind) { return is_image_kind(kind); }

// Without a request the prompt asks for a general description; with one, the request is quoted so
// that the description serves it.
std::string vision_prompt(const std::optional<std::string>& request) {
  if (!request) return "Describe this image in detail and identify key data points.";
  return fmt::format(
      "Analyze the image to provide context for this user request: '{}'. Describe relevant parts of the image that "
      "help answer the question, but remain a descriptive observer. Avoid answering the user directly if possible; "
      "provide the grounding data instead.",
      *request);
}

// Jpeg is the answer for "jpg" and "jpeg" and also the default, so a new image kind needs its own
// line here.
llm::ImageFormat vision_image_format(std::string_view kind) {
  if (kind == "png") return llm::ImageFormat::kPng;
  if (kind == "gif") return llm::ImageFormat::kGif;
  if (kind == "webp") return llm::ImageFormat::kWebp;
  return llm::ImageFormat::kJpeg;
}

// The headings appear only when native text is present. An empty string still counts as present;
// only a missing value returns the vision text bare.
std::string combine_enrichment(const std::optional<std::string>& native_text, const std::string& vision_text) {
  if (!native_text) return vision_text;
  return fmt::format("[Native OCR Text]\n{}\n\n[Vision Insights]\n{}", *native_text, vision_text);
}

std::string vision_not_configured_text(std::string_view path) {
  return fmt::format("[Attached File (Complex): {} - Vision Assistant not configured]", path);
}

std::string vision_read_failed_text(std::string_view os_error) {
  return fmt::format("Failed to read image for vision: {}", os_error);
}

std::string vision_call_failed_text(std::string_view client_error) {
  return fmt::format("Vision perception error: {}", client_error);
}

// The path is included so that a reader of several attachments can tell which one has no text.
std::string extraction_failed_text(std::string_view path, std::string_view reason) {
  return fmt::format("Text extraction failed for {}: {}", path, reason);
}

}  // namespace kestrune::engine
