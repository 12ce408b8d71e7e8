// Text rules of the conversation history the engine hands to the models:
// stored user messages lose the <shadow_context> tags the engine added, each
// attachment travels as a grounding block, and image attachments also travel
// as images.
#pragma once

#include "llm/chat.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::engine {

// The tags (not the text between them) removed, trimmed; "(user message)" when nothing is left.
std::string clean_stored_user_content(std::string_view content);
std::string attached_file_block(std::string_view filename, std::string_view grounding_text);
// The image format sent for an attachment, or nothing when it is not an image.
std::optional<llm::ImageFormat> image_format_for_content_type(std::string_view content_type);

}  // namespace kestrune::engine
