// The pure steps of a send: the naming model's reply as a title, the
// fallback title, and where a picked file is saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::conversations {

inline constexpr std::string_view kAttachmentFolder = "kestrune_files";
inline constexpr std::string_view kNewConversationTitle = "New Conversation";
inline constexpr std::string_view kTitleModelSetting = "title_generator_model";
inline constexpr std::string_view kTitleModelFallback = "qwen2.5:7b-instruct";
inline constexpr std::string_view kTitlePreamble =
    "You are a concise title generator. Summarize the user's query into a 3-5 word title. No emojis.";

// Trimmed, then every leading and trailing '"' removed (may be empty).
std::string title_from_reply(std::string_view reply);
// The first four words (split at any white space), joined by single spaces.
std::string fallback_title(std::string_view text);

// "kestrune_files/{message id}-{n}-{base name}", so that one name never
// replaces another message's file. The base name is the picked name without
// folders; "", "." and ".." are refused.
std::optional<std::string> attachment_file_path(int64_t message_id, std::size_t n, std::string_view picked_name);

}  // namespace kestrune::screens::conversations
