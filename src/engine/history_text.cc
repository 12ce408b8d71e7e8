/*
 * Stateless string helpers that shape stored messages and attachments for the history.
 */
#include "engine/history_text.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

namespace kestrune::engine {

// Trimming follows the tag removal, so a message of nothing but tags and spaces still gets the
// placeholder.
std::string clean_stored_user_content(std::string_view content) {
  std::string s(content);
  replace_all(s, "<shadow_context>", "");
  replace_all(s, "</shadow_context>", "");
  std::string trimmed = trim_unicode(s);
  return trimmed.empty() ? "(user message)" : trimmed;
}

std::string attached_file_block(std::string_view filename, std::string_view grounding_text) {
  return fmt::format("\n[Attached File: {}]\n<shadow_context>\nNATIVE_GROUNDING_DATA:\n{}\n</shadow_context>", filename,
                     grounding_text);
}

// The comparison is exact and case-sensitive: "image/jpeg" and any unlisted "image/" type map to
// JPEG, while "IMAGE/PNG" gives nothing.
std::optional<llm::ImageFormat> image_format_for_content_type(std::string_view content_type) {
  if (!content_type.starts_with("image/")) return std::nullopt;
  if (content_type == "image/webp") return llm::ImageFormat::kWebp;
  if (content_type == "image/png") return llm::ImageFormat::kPng;
  if (content_type == "image/gif") return llm::ImageFormat::kGif;
  return llm::ImageFormat::kJpeg;
}

}  // namespace kestrune::engine
