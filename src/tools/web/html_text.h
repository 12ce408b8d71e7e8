// Turning HTML into the plain text that tools hand to agents. Pattern work
// only (no DOM): scripts, styles, comments and tags each become a blank, a
// few entities are decoded, white space is collapsed. None of these fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools {

// Replaces, one after another over the whole text: &amp; &lt; &gt; &quot;
// &#39; &nbsp;. So "&amp;lt;" ends as "<".
std::string decode_html_entities(std::string_view text);

std::string html_to_text(std::string_view html);

// The first <title> element as text; none when missing or blank.
std::optional<std::string> extract_title(std::string_view html);

// The first `limit` characters and "..." when the text is longer.
std::string truncate_chars(std::string_view text, size_t limit);

// Every tag span replaced by a blank (no other change).
std::string strip_tags(std::string_view html);

}  // namespace kestrune::tools
