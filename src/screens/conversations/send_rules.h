// The pure steps of a send: the naming model's reply as a title and the
// fallback title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens::conversations {

inline constexpr std::string_view kNewConversationTitle = "New Conversation";
inline constexpr std::string_view kTitlePreamble =
    "You are a concise title generator. Summarize the user's query into a 3-5 word title. No emojis.";

// Trimmed, then every leading and trailing '"' removed (may be empty).
std::string title_from_reply(std::string_view reply);
// The first four words (split at any white space), joined by single spaces.
std::string fallback_title(std::string_view text);

}  // namespace kestrune::screens::conversations
