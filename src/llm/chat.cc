/*
 * Names image formats, removes reasoning blocks from model replies and renders turns as text. The
 * functions keep no state; render_turn takes its image labels from media_type.
 */
#include "llm/chat.h"

namespace kestrune::llm {

std::string_view media_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng:
      return "image/png";
    case ImageFormat::kGif:
      return "image/gif";
    case ImageFormat::kWebp:
      return "image/webp";
    case ImageFormat::kJpeg:
      // Leaves the switch for the final return, which also answers for a value outside the
      // enumerators.
      break;
  }
  return "image/jpeg";
}

namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

size_t skip_space(std::string_view s, size_t pos) {
  while (pos < s.size() && is_ascii_space(s[pos])) ++pos;
  return pos;
}

}  // namespace

std::string strip_reasoning(std::string_view reply) {
  size_t pos = 0;
  const size_t first_open = reply.find(kThinkOpen);
  const size_t first_close = reply.find(kThinkClose);
  // npos is the largest size_t, so this also holds when there is no opening tag at all.
  // "plan</think>\n\nHi" then starts at 14 and yields "Hi".
  if (first_close != std::string_view::npos && first_close < first_open) {
    pos = skip_space(reply, first_close + kThinkClose.size());
  }
  // A stray closing tag would have moved pos to at least 8, so 0 with no opening tag means there
  // is nothing to remove.
  if (pos == 0 && first_open == std::string_view::npos) return std::string(reply);
  std::string out;
  out.reserve(reply.size() - pos);
  while (pos < reply.size()) {
    const size_t open = reply.find(kThinkOpen, pos);
    if (open == std::string_view::npos) {
      out.append(reply.substr(pos));
      break;
    }
    out.append(reply.substr(pos, open - pos));
    // The first closing tag ends the block, so blocks do not nest: "<think>a<think>b</think>c"
    // leaves "c".
    const size_t close = reply.find(kThinkClose, open + kThinkOpen.size());
    if (close == std::string_view::npos) break;
    pos = skip_space(reply, close + kThinkClose.size());
  }
  return out;
}

// A user turn with "hi" and a PNG of data "QUJD" becomes "user: hi [image image/png: QUJD]"; one
// without parts is just "user:".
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
