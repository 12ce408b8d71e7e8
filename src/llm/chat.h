// Chat turns as the engine hands them to the local model server: user turns of
// text and image parts, assistant turns of text. An agent is one model tag with
// its preamble (the system text); nothing else is configured per call.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune::llm {

enum class ImageFormat { kJpeg, kPng, kGif, kWebp };

std::string_view media_type(ImageFormat format);

struct TextPart {
  std::string text;
  friend bool operator==(const TextPart&, const TextPart&) = default;
};

struct ImagePart {
  std::string base64;  // standard alphabet, padded
  ImageFormat format = ImageFormat::kJpeg;
  friend bool operator==(const ImagePart&, const ImagePart&) = default;
};

using ContentPart = std::variant<TextPart, ImagePart>;

struct UserTurn {
  std::vector<ContentPart> parts;
  friend bool operator==(const UserTurn&, const UserTurn&) = default;
};

struct AssistantTurn {
  std::string id;
  std::string text;
  friend bool operator==(const AssistantTurn&, const AssistantTurn&) = default;
};

using ChatTurn = std::variant<UserTurn, AssistantTurn>;
using History = std::vector<ChatTurn>;

inline UserTurn user_text(std::string text) { return UserTurn{{TextPart{std::move(text)}}}; }

struct Agent {
  std::string model;
  std::string preamble;
};

// A reply without the reasoning that some models (qwen3, deepseek-r1) put in
// "<think>...</think>" blocks before their answer: every block goes, with the
// white space right after it. A block left open runs to the end of the reply;
// a closing tag without an opening one (the chat template opened the block)
// ends reasoning that began with the reply.
std::string strip_reasoning(std::string_view reply);

// A readable one-line rendering for diagnostics and prompts: the role, then
// every part (image data included).
std::string render_turn(const ChatTurn& turn);

}  // namespace kestrune::llm
