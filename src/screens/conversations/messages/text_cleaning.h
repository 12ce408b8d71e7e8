// Display text of assistant replies. Replies carry machinery the reader should
// not see (evidence citations, context blocks and reference markers, tool-call
// JSON written where an answer was due, fenced chart payloads);
// `clean_assistant_text` turns such a text into display text. It keeps the
// block markers ("---CHART_...", "---SEARCH_RESULTS---") so that the legacy
// bubble can still split them out, and tidies only the first chart block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {

inline constexpr std::string_view kToolCallReplacement = "Agent sent a tool call incorrectly. Check logs.";

// False for the context headers and for any line holding an attachment or
// reference marker (tested after trimming).
bool is_visible_content_line(std::string_view line);

std::string clean_assistant_text(std::string_view text);

// A stored user message as its bubble shows it: verbatim, or, when it holds
// context lines, without them and without the blank lines they leave at the end.
std::string visible_user_text(std::string_view content);

// The lines MarkdownText shows, one paragraph each: split at "\n" with a "\r"
// before it dropped; empty lines stay, a final line break adds none.
std::vector<std::string> markdown_lines(std::string_view text);

}  // namespace kestrune::screens::conversations
