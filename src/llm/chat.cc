#include "llm/chat.h"

namespace kestrune::llm {

std::string_view media_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "image/png";
    case ImageFormat::kGif: return "image/gif";
    case ImageFormat::kWebp: return "image/webp";
    case ImageFormat::kJpeg: break;
  }
  return "image/jpeg";
}

std::string render_turn(const ChatTurn& turn) {
  if (const auto* a = std::get_if<AssistantTurn>(&turn)) return "assistant: " + a->text;
  std::string out = "user:";
  for (const auto& part : std::get<UserTurn>(turn).parts) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      out += " " + t->text;
    } else {
      const auto& image = std::get<ImagePart>(part);
      out += " [image " + std::string(media_type(image.format)) + ": " + image.base64 + "]";
    }
  }
  return out;
}

}  // namespace kestrune::llm
