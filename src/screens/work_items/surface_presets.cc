/*
 * Maps a task mode, and for reviews an artifact kind, to the fixed texts and icon shown for it.
 * Review is tested first because its prompt varies by kind; the table serves the next modes, and
 * the summary preset is what remains when nothing matched. All the texts are string literals, so
 * the views handed back stay valid for the program's life.
 */
#include "screens/work_items/surface_presets.h"

namespace kestrune::screens::work_items {
namespace {

struct PresetRow {
  std::string_view mode;
  ArtifactSurfacePreset preset;
};

constexpr std::string_view kReviewTitle = "Review Surface";
constexpr std::string_view kReviewDescription =
    "Use this when you want a grounded read on what matters, what looks wrong, or what deserves attention in the "
    "artifact.";

// Holds no row for "review" or "summary": the lookup deals with the first before it reads this
// table and falls back to the second after it.
constexpr PresetRow kPresets[] = {
    {"compare",
     {"Compare Surface",
      "Turn the selected artifacts into a comparison task instead of relying on a generic follow-up in chat.",
      "Compare the selected artifacts and explain the important differences, shared patterns, and best next step.",
      "Compare Artifacts", "compare"}},
    {"handoff",
     {"Handoff Surface",
      "Package this artifact into a reusable handoff for the next agent, workflow, or human reviewer.",
      "Turn the selected artifact into a clean handoff with context, key details, and the recommended next action.",
      "Create Handoff", "forward_to_inbox"}},
};

constexpr ArtifactSurfacePreset kSummaryPreset = {
    "Summary Surface",
    "Condense the artifact into the shortest useful understanding before you branch into deeper work.",
    "Summarize the selected artifact and tell me what matters most.", "Create Summary", "summarize"};

struct ReviewPrompt {
  std::string_view kind;
  std::string_view prompt;
};
constexpr ReviewPrompt kReviewPrompts[] = {
    {"file", "Review the selected file and identify the most important details, risks, or follow-up questions."},
    {"image", "Review the selected screenshot carefully and call out important details, issues, or anomalies."},
};
constexpr std::string_view kOtherReviewPrompt =
    "Review the selected artifact and tell me what stands out, what matters, and what needs attention.";

}  // namespace

ArtifactSurfacePreset artifact_surface_preset(std::string_view mode, std::string_view kind) {
  if (mode == "review") {
    // Starting from the general prompt gives a kind without a row a prompt too: "image" ends with
    // the screenshot text, while an empty kind keeps this one.
    std::string_view prompt = kOtherReviewPrompt;
    for (const auto& row : kReviewPrompts) {
      if (row.kind == kind) prompt = row.prompt;
    }
    return {kReviewTitle, kReviewDescription, prompt, "Start Review", "fact_check"};
  }
  for (const auto& row : kPresets) {
    if (row.mode == mode) return row.preset;
  }
  return kSummaryPreset;
}

}  // namespace kestrune::screens::work_items
