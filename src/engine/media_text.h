// The decisions and texts of attachment text extraction that need no file,
// program or model: which files get native extraction, when the vision model
// must look as well, the vision prompt and how the two texts combine.
#pragma once

#include "llm/chat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::engine {

enum class NativeExtraction { None, Ocr, Pdf, Word, Text };

// The path's extension, lower-cased; empty without one.
std::string file_kind(std::string_view path);
NativeExtraction native_extraction_for(std::string_view kind);
// Only images go to the vision model: a document's bytes sent as a picture
// tell a vision model nothing, so documents rely on their own text.
bool needs_vision_step(std::string_view kind);
std::string vision_prompt(const std::optional<std::string>& request);
llm::ImageFormat vision_image_format(std::string_view kind);
std::string combine_enrichment(const std::optional<std::string>& native_text, const std::string& vision_text);

std::string vision_not_configured_text(std::string_view path);
std::string vision_read_failed_text(std::string_view os_error);
std::string vision_call_failed_text(std::string_view client_error);
// The grounding text of a document whose text could not be read.
std::string extraction_failed_text(std::string_view path, std::string_view reason);

}  // namespace kestrune::engine
