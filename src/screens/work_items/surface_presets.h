// The artifact surfaces: four task modes a user picks in the workbench, each
// with a title, a description, a prompt, a button label and an icon. Modes
// and kinds compare as whole, case-sensitive texts; an unknown mode is the
// summary.
#pragma once

#include <string_view>

namespace kestrune::screens::work_items {

struct ArtifactSurfacePreset {
  std::string_view title;
  std::string_view description;
  std::string_view prompt;
  std::string_view button_label;
  std::string_view icon;
};

// The review prompt also depends on the artifact's kind.
ArtifactSurfacePreset artifact_surface_preset(std::string_view mode, std::string_view kind);

// The workbench's mode buttons, in their order; "compare" shows only while
// another artifact is selected.
struct SurfaceModeButton {
  std::string_view label;
  std::string_view icon;
  std::string_view key;
};
// clang-format off
inline constexpr SurfaceModeButton kSurfaceModeButtons[] = {
    {"Summary", "summarize",        "summary"},
    {"Review",  "fact_check",       "review"},
    {"Compare", "compare",          "compare"},
    {"Handoff", "forward_to_inbox", "handoff"},
};
// clang-format on

}  // namespace kestrune::screens::work_items
