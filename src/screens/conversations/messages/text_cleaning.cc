/*
 * Filters stored message text down to what a bubble should show. Assistant text loses its
 * citations first; a reply that is JSON as a whole then returns at once, and other text is
 * filtered line by line before the tool-call and chart checks look at what is left. User text goes
 * through the same line test but is otherwise left as it was written.
 */
#include "screens/conversations/messages/text_cleaning.h"

#include "core/text.h"

#include <nlohmann/json.hpp>

namespace kestrune::screens::conversations {
namespace {

// Only the openings are listed: a line holding one is dropped whole, so the closing brackets need
// not be found.
constexpr std::string_view kHiddenMarkers[] = {
    "[[ATTACH_IMAGE:", "[[ATTACH_FILE:", "[[ARTIFACT_REF:", "[[WORK_ITEM_REF:"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Removes every "[E<digits>]".
std::string strip_citations(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // The length test keeps the look at i + 2 inside the text. In "[E12]" the digits end at 4,
    // where the "]" is, and copying resumes at 5; "[E12" and "[Ex]" fail a test and are copied
    // character by character.
    if (text[i] == '[' && i + 2 < text.size() && text[i + 1] == 'E' && is_digit(text[i + 2])) {
      size_t j = i + 2;
      while (j < text.size() && is_digit(text[j])) ++j;
      if (j < text.size() && text[j] == ']') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

bool is_json_text(std::string_view t) {
  // The depth is checked before the parser sees the text; accept then reports bad JSON as false
  // instead of throwing.
  if (json_nesting_exceeds(t)) return false;
  return nlohmann::json::accept(t);
}

std::string strip_trailing_runs(std::string s, std::string_view run) {
  while (s.ends_with(run)) s.resize(s.size() - run.size());
  return s;
}

std::string tidy_first_chart_block(std::string_view kept, size_t idx) {
  std::string before = trim(kept.substr(0, idx));
  // Drops the rule that set the chart apart from the prose: "Done\n---" becomes "Done".
  before = trim(strip_trailing_runs(strip_trailing_runs(std::move(before), "---"), "--"));

  const std::string_view rest = kept.substr(idx);
  // If the marker is the last line there is no line break; the whole rest is then the marker, and
  // body and payload stay empty.
  const size_t nl = rest.find('\n');
  const std::string marker = trim(rest.substr(0, nl));
  const std::string body = nl == std::string_view::npos ? std::string() : trim(rest.substr(nl));

  std::string payload;
  // The opening fence line goes with its language tag, and the text is cut at the next fence:
  // "```json\n{}\n```" leaves "{}". Without a closing fence all the inner lines stay.
  if (body.starts_with("```")) {
    const auto lines = text_lines(body);
    std::vector<std::string> inner;
    for (size_t i = 1; i < lines.size(); ++i) inner.emplace_back(lines[i]);
    std::string joined = join(inner, "\n");
    if (auto fence = joined.find("```"); fence != std::string::npos) joined.resize(fence);
    payload = trim(joined);
  } else {
    // A rule on a line of its own is preferred as the end, then any line starting with "---". If
    // neither is found, cut is npos and substr keeps the whole body.
    size_t cut = body.find("\n---\n");
    if (cut == std::string::npos) cut = body.find("\n---");
    payload = trim(std::string_view(body).substr(0, cut));
  }
  if (before.empty()) return marker + "\n" + payload;
  return before + "\n" + marker + "\n" + payload;
}

}  // namespace

bool is_visible_content_line(std::string_view line) {
  const std::string_view t = trim_view(line);
  // Headers must be the whole line, so a sentence that mentions one stays visible; the markers
  // below count anywhere in the line.
  if (t == "WORK_ITEM_CONTEXT:" || t == "ARTIFACT_CONTEXT:") return false;
  for (auto marker : kHiddenMarkers) {
    if (t.find(marker) != std::string_view::npos) return false;
  }
  return true;
}

std::string clean_assistant_text(std::string_view input) {
  // Citations go before the JSON test, so '{"a":1}[E2]' ends in "}" and is recognized. The trimmed
  // view points into this string, which must outlive it.
  const std::string text = strip_citations(input);
  const std::string_view trimmed = trim_view(text);
  if (!trimmed.empty() &&
      ((trimmed.front() == '[' && trimmed.back() == ']') || (trimmed.front() == '{' && trimmed.back() == '}'))) {
    if (is_json_text(trimmed)) return std::string(trimmed);
  }

  std::vector<std::string> visible;
  for (auto line : text_lines(text)) {
    if (is_visible_content_line(line)) visible.emplace_back(line);
  }
  const std::string kept = trim(join(visible, "\n"));

  // Whole-reply JSON has returned above, so this meets text that opens like an object but does not
  // parse, such as a call followed by prose.
  if (kept.starts_with("{") && kept.find("\"tool\"") != std::string::npos) return std::string(kToolCallReplacement);
  if (auto idx = kept.find("---CHART_"); idx != std::string::npos) return tidy_first_chart_block(kept, idx);
  return kept;
}

std::string visible_user_text(std::string_view content) {
  std::vector<std::string_view> kept;
  bool hidden = false;
  for (auto line : text_lines(content)) {
    if (is_visible_content_line(line)) {
      kept.push_back(line);
    } else {
      hidden = true;
    }
  }
  // Returned untouched because rejoining the lines would lose each "\r" and a final line break.
  if (!hidden) return std::string(content);
  while (!kept.empty() && is_blank(kept.back())) kept.pop_back();
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

std::vector<std::string> markdown_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : text_lines(text)) out.emplace_back(line);
  return out;
}

}  // namespace kestrune::screens::conversations
