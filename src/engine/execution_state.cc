/*
 * Gathers the results of a run's steps into one ExecutionState and renders that state as text.
 * merge_step_into_state does the writing: it splits each evidence entry into text, source and
 * title, drops repeats, numbers what is new, and derives insights and the findings flag from the
 * rest of the step. The remaining functions only read the state, and evidence tags such as E3 link
 * the rendered text back to its item through find_evidence.
 */
#include "engine/execution_state.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/display_format.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrune::engine {

namespace {

// Compares whole lines exactly and keeps the order in which they were first seen.
void add_insight(ExecutionState& state, std::string line) {
  if (std::find(state.insights.begin(), state.insights.end(), line) == state.insights.end()) {
    state.insights.push_back(std::move(line));
  }
}

constexpr std::string_view kUnknownSource = "collected_data";

struct EvidenceParts {
  std::string text;
  std::string source;
  std::string title;
};

// Plain text with source "collected_data", or the snippet/text, url/source and title of a JSON object.
EvidenceParts evidence_parts(const std::string& entry) {
  // The whole entry is the default text, kept for plain prose and also for valid JSON that is not
  // an object, such as 42 or an array.
  EvidenceParts out{entry, std::string(kUnknownSource), {}};
  // Depth is checked before parsing, so an entry nested too deeply is never built into a tree.
  if (json_nesting_exceeds(entry)) return out;
  Json parsed = Json::parse(entry, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return out;
  auto pick = [&](std::string_view first, std::string_view second) -> const Json* {
    auto it = parsed.find(first);
    // The second key is tried only when the first is absent, not when it has the wrong type: with
    // a null "snippet", "text" is not consulted and the default stays.
    if (it == parsed.end()) it = parsed.find(second);
    return it == parsed.end() ? nullptr : &*it;
  };
  if (const Json* t = pick("snippet", "text"); t && t->is_string()) out.text = t->get<std::string>();
  if (const Json* s = pick("url", "source"); s && s->is_string()) out.source = s->get<std::string>();
  if (auto t = parsed.find("title"); t != parsed.end() && t->is_string()) out.title = t->get<std::string>();
  return out;
}

}  // namespace

void merge_step_into_state(ExecutionState& state, const NextRowId& next_id, const SupervisorExecutionResult& step) {
  for (const auto& entry : step.evidence) {
    EvidenceParts parts = evidence_parts(entry);
    std::string& source = parts.source;
    std::string text = linkify_sources(parts.text);
    // Stored texts already have their URLs replaced, so the new one is compared in that form too:
    // two texts from one source that differ only in a URL count as the same evidence.
    const bool known = std::any_of(state.evidence.begin(), state.evidence.end(),
                                   [&](const EvidenceItem& e) { return e.source == source && e.text == text; });
    if (known) continue;
    // Reached only for new evidence, so a repeat uses up neither a row id nor a number, and the
    // tags run on without gaps.
    EvidenceItem item{fmt::format("E{}", state.next_evidence_number), std::move(text), std::move(source), next_id(),
                      std::move(parts.title)};
    state.evidence.push_back(std::move(item));
    ++state.next_evidence_number;
  }
  const bool has_message = std::any_of(step.messages.begin(), step.messages.end(),
                                       [](const MessagePart& m) { return !is_unicode_blank(m.message); });
  // Once set, the flag stays set: a later step without findings does not clear it.
  state.has_step_findings = state.has_step_findings || has_message || !step.charts.empty();
  if (step.extra.is_object()) {
    for (auto it = step.extra.begin(); it != step.extra.end(); ++it) {
      if (!it->is_string()) continue;
      if (!is_unicode_blank(it->get_ref<const std::string&>())) state.has_step_findings = true;
      add_insight(state, fmt::format("{}: {}", it.key(), linkify_sources(clean_display_text(it->get<std::string>()))));
    }
  }
  // Counted in bytes and before cleaning: a summary of 20 bytes is passed over, one of 21 is used.
  if (step.summary.size() >= 21) {
    std::string context = linkify_sources(clean_display_text(step.summary));
    // A context of 130 bytes becomes at most 100 bytes plus "...", while one of exactly 100 is
    // kept whole.
    if (context.size() > 100) context = std::string(utf8_prefix(context, 100)) + "...";
    add_insight(state, "Context: " + context);
  }
}

bool has_report_material(const ExecutionState& state) { return state.has_step_findings || !state.evidence.empty(); }

std::string render_structured_state(const ExecutionState& state) {
  std::string out = "═══ STRUCTURED_STATE (EVIDENCE-FIRST) ═══\nGROUNDED EVIDENCE:\n";
  for (const auto& e : state.evidence)
    out += fmt::format("[{}] {} (Source: {}) [ID: {}]\n", e.tag, e.text, e.source, e.id);
  out += "\nDERIVED_INSIGHTS:\n";
  for (const auto& line : state.insights) out += "- " + line + "\n";
  out += "\nUNKNOWNS / GAPS:\n";
  for (const auto& line : state.unknowns) out += "- " + line + "\n";
  // The character takes several bytes in UTF-8, so the closing rule is appended piece by piece and
  // not built from a repeated char.
  for (int i = 0; i < 22; ++i) out += "═";
  return out;
}

// Title "Report", text "Sales rose" and source "notes.txt" give "Report: Sales rose (notes.txt)".
// Blank parts drop out with their punctuation, the default source is not shown, and a source left
// alone stands without parentheses.
std::string evidence_reader_line(const EvidenceItem& item) {
  std::string line = trim_unicode(item.title);
  const std::string text = trim_unicode(item.text);
  if (!text.empty()) line += line.empty() ? text : ": " + text;
  const std::string source = trim_unicode(item.source);
  if (!source.empty() && source != kUnknownSource) line += line.empty() ? source : " (" + source + ")";
  return line;
}

// The tag is given without brackets, as "E3". The pointer refers into state.evidence, so a later
// merge that adds items can invalidate it; an unknown tag gives null.
const EvidenceItem* find_evidence(const ExecutionState& state, std::string_view tag) {
  for (const auto& e : state.evidence) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

}  // namespace kestrune::engine
