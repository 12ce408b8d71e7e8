#include "engine/execution_state.h"

#include "core/text.h"
#include "engine/display_format.h"
#include "core/unicode_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrune::engine {

namespace {

void add_insight(ExecutionState& state, std::string line) {
  if (std::find(state.insights.begin(), state.insights.end(), line) == state.insights.end()) {
    state.insights.push_back(std::move(line));
  }
}

// Plain text with source "collected_data", or the snippet/text and url/source of a JSON object.
std::pair<std::string, std::string> evidence_text_and_source(const std::string& entry) {
  std::pair<std::string, std::string> out{entry, "collected_data"};
  if (json_nesting_exceeds(entry)) return out;
  Json parsed = Json::parse(entry, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return out;
  auto pick = [&](std::string_view first, std::string_view second) -> const Json* {
    auto it = parsed.find(first);
    if (it == parsed.end()) it = parsed.find(second);
    return it == parsed.end() ? nullptr : &*it;
  };
  if (const Json* t = pick("snippet", "text"); t && t->is_string()) out.first = t->get<std::string>();
  if (const Json* s = pick("url", "source"); s && s->is_string()) out.second = s->get<std::string>();
  return out;
}

}  // namespace

void merge_step_into_state(ExecutionState& state, const NextRowId& next_id, const SupervisorExecutionResult& step) {
  for (const auto& entry : step.evidence) {
    // Not a structured binding: clang 14 (the fuzz build) cannot capture one in the lambda below.
    auto text_and_source = evidence_text_and_source(entry);
    std::string& source = text_and_source.second;
    std::string text = linkify_sources(text_and_source.first);
    const bool known = std::any_of(state.evidence.begin(), state.evidence.end(), [&](const EvidenceItem& e) {
      return e.source == source && e.text == text;
    });
    if (known) continue;
    EvidenceItem item{fmt::format("E{}", state.next_evidence_number), std::move(text), std::move(source), next_id()};
    state.evidence.push_back(std::move(item));
    ++state.next_evidence_number;
  }
  if (step.extra.is_object()) {
    for (auto it = step.extra.begin(); it != step.extra.end(); ++it) {
      if (!it->is_string()) continue;
      add_insight(state, fmt::format("{}: {}", it.key(), linkify_sources(clean_display_text(it->get<std::string>()))));
    }
  }
  if (step.summary.size() >= 21) {
    std::string context = linkify_sources(clean_display_text(step.summary));
    if (context.size() > 100) context = std::string(utf8_prefix(context, 100)) + "...";
    add_insight(state, "Context: " + context);
  }
}

std::string render_structured_state(const ExecutionState& state) {
  std::string out = "═══ STRUCTURED_STATE (EVIDENCE-FIRST) ═══\nGROUNDED EVIDENCE:\n";
  for (const auto& e : state.evidence) out += fmt::format("[{}] {} (Source: {}) [ID: {}]\n", e.tag, e.text, e.source, e.id);
  out += "\nDERIVED_INSIGHTS:\n";
  for (const auto& line : state.insights) out += "- " + line + "\n";
  out += "\nUNKNOWNS / GAPS:\n";
  for (const auto& line : state.unknowns) out += "- " + line + "\n";
  for (int i = 0; i < 22; ++i) out += "═";
  return out;
}

const EvidenceItem* find_evidence(const ExecutionState& state, std::string_view tag) {
  for (const auto& e : state.evidence) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

}  // namespace kestrune::engine
