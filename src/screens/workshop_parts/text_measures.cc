/*
 * Counts lines, words and keyword-opened lines on top of the core text helpers, and tests a card's
 * fields against a query that is already folded.
 */
#include "screens/workshop_parts/text_measures.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <array>

namespace kestrune::screens {
namespace {

// The trailing blank is part of the match: "if x" counts, while "iffy" and "if(x)" do not.
constexpr std::array<std::string_view, 5> kDecisionOpeners = {"fn ", "if ", "for ", "match ", "while "};

}  // namespace

size_t line_count(std::string_view text) { return text_lines(text).size(); }

size_t word_count(std::string_view text) { return split_white_space(text).size(); }

size_t decision_line_count(std::string_view text) {
  size_t count = 0;
  for (std::string_view line : text_lines(text)) {
    // Only the leading white space goes: "if " keeps its blank.
    const std::string_view rest = trim_unicode_start_view(line);
    for (std::string_view opener : kDecisionOpeners) {
      // substr stops at the line's end, so a line shorter than the opener just compares unequal.
      // "} else if x" is not counted, as only the start is tested.
      if (rest.substr(0, opener.size()) == opener) {
        ++count;
        break;
      }
    }
  }
  return count;
}

std::string fold_case(std::string_view text) { return unicode_lower(text); }

// The caller folds the query with fold_case; an unfolded "Ab" could never match here.
bool card_filter_matches(std::string_view folded_query, std::string_view name, std::string_view domain,
                         const std::optional<std::string>& description) {
  if (folded_query.empty()) return true;
  if (fold_case(name).find(folded_query) != std::string::npos) return true;
  if (fold_case(domain).find(folded_query) != std::string::npos) return true;
  return description && fold_case(*description).find(folded_query) != std::string::npos;
}

}  // namespace kestrune::screens
