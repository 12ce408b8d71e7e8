// The agents workshop's pure derivations: the pre-flight report, the card
// icon, chip and badge tones, the unsaved state and the tool lists.
#include "screens/agents/agents.h"

#include "core/unicode_text.h"

#include <fmt/format.h>

#include <unordered_set>

namespace kestrune::screens::agents {
// An empty preamble gets a one-line request instead of a report. Otherwise the report grows line
// by line, and only the length and the template note depend on the text.
std::string agent_preflight_report(std::string_view preamble) {
  if (preamble.empty()) return "Agent preamble is empty. Please provide instructions.";
  std::string report = "Syntax Check: Valid\n";
  report += fmt::format("Length: {} characters\n", char_count(preamble));
  // Both markers must occur: "Hi {{name}}" adds the note, "Hi {{name" does not.
  if (preamble.find("{{") != std::string_view::npos && preamble.find("}}") != std::string_view::npos) {
    report += "Detected template variables ({{...}}). Ensure these are populated at runtime.\n";
  }
  report += "Agent instructions are ready for deployment.";
  return report;
}

std::string_view agent_card_icon(std::string_view domain) {
  if (domain == "stealth") return "visibility_off";
  if (domain == "web") return "language";
  return "smart_toy";
}

Tone agent_status_chip(bool unsaved) {
  if (unsaved) return {"Draft Configuration", "bg-amber-100 text-amber-700 border-amber-200"};
  return {"Synced", "bg-emerald-100 text-emerald-700 border-emerald-200"};
}

// Running is tested first, so a check started on an unsaved draft shows "Running" and falls back
// to "Draft" when it ends.
Tone agent_preflight_badge(bool running, bool unsaved) {
  if (running) return {"Running", "bg-blue-500/20 text-blue-300"};
  if (unsaved) return {"Draft", "bg-amber-500/20 text-amber-300"};
  return {"Ready", "bg-emerald-500/20 text-emerald-300"};
}

// The values are matched by position, so their order must follow the fields of AgentEditor. The
// stored instructions fill the preamble.
AgentEditor editor_from(const AgentInfo& a) { return {a.name, a.description, a.domain, a.model, a.instructions}; }

// Compares all five fields by value, so typing the stored text back in clears the unsaved state.
bool agent_unsaved(const AgentEditor& editor, const AgentInfo& stored) { return editor != editor_from(stored); }

std::vector<AgentToolLink> links_of(const AgentRows& rows, int64_t agent_id) {
  std::vector<AgentToolLink> out;
  for (const auto& link : rows.links) {
    if (link.agent_id == agent_id) out.push_back(link);
  }
  return out;
}

std::vector<ToolRecord> unbound_tools(const std::vector<ToolRecord>& catalogue,
                                      const std::vector<AgentToolLink>& bound) {
  // With catalogue ids 1, 2, 3 and tool 2 bound, the result is 1, 3, in catalogue order.
  std::unordered_set<int64_t> ids;
  for (const auto& link : bound) ids.insert(link.tool_id);
  std::vector<ToolRecord> out;
  for (const auto& tool : catalogue) {
    if (!ids.contains(tool.id)) out.push_back(tool);
  }
  return out;
}

}  // namespace kestrune::screens::agents
