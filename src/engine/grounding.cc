/*
 * Scans text for citation markers by hand and uses them in two ways: to filter a step's summary
 * sentence by sentence, and to rewrite markers inside JSON strings as quoted evidence. Both ways
 * repeat collect_citation_match, starting each search where the last marker ended, and look the
 * tag up with find_evidence. The caller's state is only read; filtering works on a merged copy.
 */
#include "engine/grounding.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cstdio>

namespace kestrune::engine {

namespace {

// Decimal digits of other scripts count too, so a marker written with them is still recognised;
// its tag keeps those characters as written.
bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_sentence_end(char c) { return c == '.' || c == '!' || c == '?'; }

bool has_ascii_digit(std::string_view s) {
  for (char c : s) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// The search runs over the input, never over the output, so a marker inside inserted evidence is
// not expanded again. With text "x" and id 7 stored for E2, "see [E2]." becomes: see "x" [Grounded
// ID: 7].
std::string expand_text(const std::string& text, const ExecutionState& state) {
  std::string out;
  size_t pos = 0;
  while (auto m = collect_citation_match(text, pos)) {
    out.append(text, pos, m->position - pos);
    if (const EvidenceItem* item = find_evidence(state, m->tag)) {
      out += fmt::format("\"{}\" [Grounded ID: {}]", item->text, item->id);
    } else {
      out += m->text;
    }
    pos = m->position + m->text.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace

std::optional<CitationMatch> collect_citation_match(std::string_view text, size_t from) {
  // A failed candidate moves the search on by one byte only, so "[E[E3]" still yields the marker
  // at position 2.
  for (size_t at = text.find("[E", from); at != std::string_view::npos; at = text.find("[E", at + 1)) {
    size_t pos = at + 2;
    size_t digits_end = pos;
    while (digits_end < text.size()) {
      size_t next = digits_end;
      if (!is_decimal_digit(next_code_point(text, next))) break;
      digits_end = next;
    }
    // At least one digit and a closing bracket directly after the digits are required; "[E]" and
    // "[E3, E4]" are not markers.
    if (digits_end == pos || digits_end >= text.size() || text[digits_end] != ']') continue;
    return CitationMatch{at, std::string(text.substr(at, digits_end + 1 - at)),
                         "E" + std::string(text.substr(pos, digits_end - pos))};
  }
  return std::nullopt;
}

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> sentences;
  auto add = [&](std::string_view piece) {
    piece = trim_unicode_view(piece);
    if (!piece.empty()) sentences.push_back(piece);
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_sentence_end(text[i])) continue;
    size_t after = i + 1;
    // In a run such as "?!" only the last mark ends the sentence. A marker written after the full
    // stop falls into the next piece: "Up 5%. [E1] Next." gives "Up 5%." and "[E1] Next."
    if (after < text.size() && !is_unicode_white_space(next_code_point(text, after))) continue;
    add(text.substr(start, i + 1 - start));
    start = i + 1;
  }
  add(text.substr(start));
  return sentences;
}

SupervisorExecutionResult compile_grounded_response(const SupervisorExecutionResult& step, const ExecutionState& state,
                                                    const NextRowId& next_id) {
  std::fputs("🛡️ COMPILING RESPONSE for grounding enforcement (Regex Optimized)...\n", stdout);
  ExecutionState known = state;
  merge_step_into_state(known, next_id, step);

  // The sentences are views into step.summary, so `step` has to stay unchanged until the kept ones
  // are joined.
  const auto sentences = split_sentences(step.summary);
  std::vector<std::string_view> kept;
  int cited = 0, grounded = 0;
  for (auto sentence : sentences) {
    std::vector<std::string> tags;
    size_t pos = 0;
    while (auto m = collect_citation_match(sentence, pos)) {
      pos = m->position + m->text.size();
      tags.push_back(std::move(m->tag));
    }
    if (tags.empty()) {
      // The length is in bytes. "It costs 5 dollars." has 19 and stays although it is uncited;
      // uncited sentences do not enter the ratio below.
      if (!(has_ascii_digit(sentence) && sentence.size() >= 40)) kept.push_back(sentence);
      continue;
    }
    ++cited;
    bool backed = !known.evidence.empty();
    // One unknown tag is enough to drop the sentence, however many others are found.
    for (const auto& tag : tags) backed = backed && find_evidence(known, tag) != nullptr;
    if (backed) {
      ++grounded;
      kept.push_back(sentence);
    }
  }
  // One backed sentence of two is 0.5 and passes, one of three abstains. Testing `cited` first
  // avoids a division by zero, and a step that produced artifacts is not replaced by the
  // abstention.
  if (cited > 0 && static_cast<float>(grounded) / static_cast<float>(cited) < 0.5f && step.artifacts.empty()) {
    return make_stalled_step_result(std::string(kAbstainSummary), "Grounding failed");
  }
  SupervisorExecutionResult compiled = step;
  if (!kept.empty()) {
    std::string summary;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (i) summary += ' ';
      summary += kept[i];
    }
    compiled.summary = std::move(summary);
    compiled.verified = true;
  } else {
    // Nothing of the text survived: it stays for the record but is not vouched for.
    compiled.verified = sentences.empty();
  }
  return compiled;
}

// Rebuilds arrays and objects recursively and changes string values only; object keys, numbers,
// booleans and null come through as they are.
Json expand_evidence_markers(const Json& value, const ExecutionState& state) {
  if (value.is_string()) return expand_text(value.get<std::string>(), state);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& e : value) out.push_back(expand_evidence_markers(e, state));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = expand_evidence_markers(it.value(), state);
    return out;
  }
  return value;
}

}  // namespace kestrune::engine
