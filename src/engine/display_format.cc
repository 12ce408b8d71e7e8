/*
 * Turns a worker's parsed result into what the reader sees, and offers text helpers that clean
 * prose for display. render_response_markdown takes the result's own messages if there are some,
 * and otherwise has message_text compose one from summary, evidence and artifacts. Evidence then
 * becomes source entries and artifacts become paths, each read as JSON where possible and by
 * simple text tests otherwise. Entries that fit no form are left out rather than reported as
 * errors.
 */
#include "engine/display_format.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <re2/re2.h>

#include <array>

namespace kestrune::engine {

namespace {

constexpr std::array<std::string_view, 3> kPlaceholders = {"Task completed.", "Done.", "Finished."};
constexpr std::array<std::string_view, 14> kFileExtensions = {
    ".png", ".jpg", ".jpeg", ".webp", ".pdf", ".csv", ".xlsx", ".docx", ".xls", ".doc", ".txt", ".json", ".md", ".svg"};

bool is_placeholder(std::string_view text) {
  if (text.empty()) return true;
  for (auto p : kPlaceholders) {
    if (text == p) return true;
  }
  return false;
}

// Also takes the brackets' optional parentheses and the white space after them, so "rose ([E3])
// again" becomes "rose again".
const RE2& citation_tag_pattern() {
  static const RE2 re("\\(?\\[E[0-9]+\\]\\)?[" + std::string(kWhiteSpaceClass) + "]*");
  return re;
}

// Matches whole lines of box-drawing characters and white space. A line such as "│ total │" has
// letters in it and stays.
const RE2& drawn_line_pattern() {
  static const RE2 re("(?m)^[╭╰═─│" + std::string(kWhiteSpaceClass) + "]+$");
  return re;
}

std::string cleaned_summary(std::string_view summary) {
  std::string out;
  bool first = true;
  for (auto line : text_lines(summary)) {
    if (!first) out += '\n';
    out += strip_heading_marks(line);
    first = false;
  }
  return trim_unicode(out);
}

// A placeholder summary gets the findings appended, but gives way completely to the document line
// when there are artifacts. A real summary is kept, and the document line is added only if the
// text does not already mention a "Generated document".
std::string message_text(const SupervisorExecutionResult& result) {
  const std::string summary = cleaned_summary(result.summary);
  const bool placeholder = is_placeholder(summary);
  std::string text = summary;
  if (placeholder && !result.evidence.empty()) {
    std::string block;
    if (result.report_style && *result.report_style == "concise") {
      block = "Found findings: " + join(result.evidence, ", ");
    } else {
      block = "\n\n### Findings:\n";
      for (const auto& e : result.evidence) block += "- " + e + "\n";
    }
    text += block;
  }
  if (!result.artifacts.empty()) {
    const std::string line = "Generated document: " + join(result.artifacts, ", ");
    if (placeholder) {
      text = line;
    } else if (!contains(text, "Generated document")) {
      text = text + "\n\n" + line;
    }
  }
  return text;
}

// The first name present decides, even when its value is no string: {"title": 5, "source": "x"}
// gives the fallback, not "x".
std::string text_or(const Json& o, std::initializer_list<std::string_view> names, const std::string& fallback) {
  for (auto name : names) {
    auto it = o.find(name);
    if (it == o.end()) continue;
    return it->is_string() ? it->get<std::string>() : fallback;
  }
  return fallback;
}

std::optional<SourcePart> source_from_evidence(const std::string& evidence) {
  const std::string lower = unicode_lower(evidence);
  // Evidence holding raw HTML is not offered as a source.
  if (contains(lower, "<img ") || contains(lower, "<html") || contains(lower, "```html")) return std::nullopt;
  // Text nested too deeply is not parsed at all; it is marked as discarded and so handled like
  // plain text below.
  Json parsed = json_nesting_exceeds(evidence) ? Json(Json::value_t::discarded)
                                               : Json::parse(evidence, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    if (trim_unicode_view(evidence).empty()) return std::nullopt;
    return SourcePart{"Evidence", "", evidence};
  }
  if (!parsed.is_object()) return SourcePart{"Evidence", "", evidence};
  return SourcePart{text_or(parsed, {"title", "source"}, "Evidence"), text_or(parsed, {"url", "link"}, ""),
                    text_or(parsed, {"snippet", "description", "summary"}, evidence)};
}

std::optional<std::string> response_artifact(const std::string& artifact) {
  const std::string lower = unicode_lower(artifact);
  bool has_extension = false;
  for (auto ext : kFileExtensions) has_extension = has_extension || contains(lower, ext);
  // Both an extension and a slash are needed: "out/report.pdf" passes, while a bare "report.pdf"
  // falls through and ends as no artifact.
  if (has_extension && artifact.find_first_of("/\\") != std::string::npos) return trim_unicode(artifact);
  Json parsed = json_nesting_exceeds(artifact) ? Json(Json::value_t::discarded)
                                               : Json::parse(artifact, nullptr, /*allow_exceptions=*/false);
  // A discarded parse is not an object, so plain text moves on to the prefix test.
  if (parsed.is_object()) {
    auto p = parsed.find("path");
    if (p != parsed.end() && p->is_string()) return p->get<std::string>();
  }
  if (artifact.starts_with("assets/")) return trim_unicode(artifact);
  return std::nullopt;
}

}  // namespace

std::string linkify_sources(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = text.find("http", pos);
    if (at == std::string_view::npos) break;
    size_t scheme_end = at + 4;
    if (scheme_end < text.size() && text[scheme_end] == 's') ++scheme_end;
    // For a word like "httpd" the text is copied through "http" and the search resumes behind it,
    // which keeps the loop moving forward.
    if (text.substr(scheme_end, 3) != "://") {
      out.append(text.substr(pos, at + 4 - pos));
      pos = at + 4;
      continue;
    }
    size_t end = scheme_end + 3;
    while (end < text.size()) {
      size_t next = end;
      const char32_t c = next_code_point(text, next);
      if (c == ')' || c == ']' || is_unicode_white_space(c)) break;
      end = next;
    }
    if (end == scheme_end + 3) {  // "https://" alone is no URL
      out.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    out.append(text.substr(pos, at - pos));
    out.append("[Source]");
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string clean_display_text(std::string_view text) {
  std::string s(text);
  RE2::GlobalReplace(&s, citation_tag_pattern(), "");
  replace_all(s, "---CHART_SVG---", "");
  RE2::GlobalReplace(&s, drawn_line_pattern(), "");
  // Comes after the removals because they can leave two spaces side by side, as in "a
  // ---CHART_SVG--- b".
  replace_all(s, "  ", " ");
  return trim_unicode(s);
}

std::string strip_heading_marks(std::string_view line) {
  std::string_view rest = trim_unicode_start_view(line);
  // A line without marks keeps its indentation, while "  ## Plan " is trimmed on both sides to
  // "Plan".
  if (!rest.starts_with('#')) return std::string(line);
  while (rest.starts_with('#')) rest.remove_prefix(1);
  return trim_unicode(rest);
}

StructuredResponse render_response_markdown(const SupervisorExecutionResult& result) {
  StructuredResponse response;
  response.status = result.status;
  if (!result.messages.empty()) {
    response.messages = result.messages;
  } else {
    const std::string text = message_text(result);
    const std::string lower = unicode_lower(text);
    // A bare completion phrase is dropped when there is something to show: "Task completed." with
    // a chart gives no message, but without charts or artifacts it remains the answer.
    const bool says_done = contains(lower, "task completed") || contains(lower, "done.");
    const bool has_output = !result.artifacts.empty() || !result.charts.empty();
    if (!text.empty() && !(says_done && has_output)) response.messages.push_back({text, "assistant"});
  }
  if (!result.hide_evidence) {
    for (const auto& e : result.evidence) {
      if (auto source = source_from_evidence(e)) response.sources.push_back(std::move(*source));
    }
  }
  for (const auto& a : result.artifacts) {
    if (auto path = response_artifact(a)) response.artifacts.push_back(std::move(*path));
  }
  // Independent of the list above, so "assets/chart.png" lands in both, here with its text
  // unchanged.
  for (const auto& a : result.artifacts) {
    if (contains(a, "assets/") || contains(a, "./assets")) response.attachments.push_back(a);
  }
  response.charts = result.charts;
  return response;
}

}  // namespace kestrune::engine
