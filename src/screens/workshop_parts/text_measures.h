// Measures the workshops show of the texts being edited, and the card filter.
// Lines: split at line feeds, a carriage return before one belongs to it, a
// final line feed opens no extra line, the empty text has none. White space
// and case are Unicode's (ICU), not ASCII's.
#pragma once

#include "core/unicode_text.h"  // char_count: code points, as the readouts count

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens {

size_t line_count(std::string_view text);
// Maximal runs of characters that are not Unicode white space.
size_t word_count(std::string_view text);
// Lines that, after leading white space, open with "fn ", "if ", "for ",
// "match " or "while " (the keyword, then one blank).
size_t decision_line_count(std::string_view text);
// Full Unicode lower-casing, used on both sides of the card filter.
std::string fold_case(std::string_view text);
// The card filter: the folded query (as typed: not trimmed, not split) is a
// substring of the folded name, domain or present description. An empty
// query passes everything.
bool card_filter_matches(std::string_view folded_query, std::string_view name, std::string_view domain,
                         const std::optional<std::string>& description);

}  // namespace kestrune::screens
