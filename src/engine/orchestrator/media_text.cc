/*
 * Chooses how an attached file is turned into text and words the pieces around that. The path
 * gives a lower-case kind, the kind selects a native extractor, and the text obtained that way
 * decides, with the file size, whether a vision call is needed as well. The functions share no
 * state and do no I/O.
 */
#include "engine/orchestrator/media_text.h"

#include "engine/orchestrator/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::engine {

namespace {

bool is_image_kind(std::string_view kind) {
  return kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "webp" || kind == "gif";
}

}  // namespace

// Cutting at the last slash first keeps dots in directory names out of the result.
// "reports/Scan.PDF" gives "pdf", "a.tar.gz" gives "gz", and "v1.2/README" gives an empty kind.
std::string file_kind(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return "";
  return unicode_lower(name.substr(dot + 1));
}

// "gif" gets None although it is an image kind; needs_vision_step still sends it to the vision
// call.
NativeExtraction native_extraction_for(std::string_view kind) {
  if (kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "webp") return NativeExtraction::Ocr;
  if (kind == "pdf") return NativeExtraction::Pdf;
  if (kind == "docx") return NativeExtraction::Word;
  return NativeExtraction::None;
}

bool needs_vision_step(std::string_view kind, const std::optional<std::string>& native_text, uint64_t file_size) {
  if (is_image_kind(kind) || !native_text) return true;
  // Counts bytes, not characters, and both limits are strict: a 600000-byte PDF with 40 bytes of
  // trimmed text needs vision, one of exactly 500000 bytes does not.
  return file_size > 500000 && unicode_trim_view(*native_text).size() < 100;
}

std::string vision_prompt(const std::optional<std::string>& request) {
  if (!request) return "Describe this image in detail and identify key data points.";
  return fmt::format(
      "Analyze the image to provide context for this user request: '{}'. Describe relevant parts of the image that "
      "help answer the question, but remain a descriptive observer. Avoid answering the user directly if possible; "
      "provide the grounding data instead.",
      *request);
}

llm::ImageFormat vision_image_format(std::string_view kind) {
  if (kind == "png") return llm::ImageFormat::kPng;
  if (kind == "gif") return llm::ImageFormat::kGif;
  if (kind == "webp") return llm::ImageFormat::kWebp;
  // Both JPEG spellings end here, and so does a kind that is not an image.
  return llm::ImageFormat::kJpeg;
}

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

}  // namespace kestrune::engine
