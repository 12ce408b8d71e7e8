/*
 * Provides the kind badge and the selection operations that the artifact views share. The
 * selection is an ordered list of whole records, but membership is decided by id alone, so a copy
 * with outdated fields still counts as the same artifact.
 */
#include "screens/work_items/artifact_cards.h"

#include "screens/work_items/view_parts.h"

#include <algorithm>

namespace kestrune::screens::work_items {
namespace {

// The views point at string literals, which live as long as the program; ArtifactKindBadge relies
// on this when it passes the label on as a literal.
struct KindBadge {
  std::string_view kind;
  std::string_view label;
  std::string_view tone;
};
// clang-format off
constexpr KindBadge kKindBadges[] = {
    {"file",   "File",   "bg-emerald-50 text-emerald-700 border-emerald-200"},
    {"link",   "Link",   "bg-violet-50 text-violet-700 border-violet-200"},
    {"record", "Record", "bg-amber-50 text-amber-700 border-amber-200"},
    {"image",  "Image",  "bg-blue-50 text-blue-700 border-blue-200"},
};
// clang-format on
constexpr KindBadge kNoteBadge = {"", "Note", "bg-slate-100 text-slate-600 border-slate-200"};

}  // namespace

// Order follows the clicks: with ids 3 and 5 selected, toggling 3 leaves 5, and toggling it again
// gives 5, 3.
void toggle_artifact_selection(const ui::Signal<std::vector<backend::ArtifactRecord>>& selected,
                               const backend::ArtifactRecord& artifact) {
  selected.with_mut([&](std::vector<backend::ArtifactRecord>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.id == artifact.id; });
    if (it != list.end()) {
      list.erase(it);
    } else {
      list.push_back(artifact);
    }
  });
}

bool is_artifact_selected(const std::vector<backend::ArtifactRecord>& selected, int64_t id) {
  return std::any_of(selected.begin(), selected.end(), [&](const auto& a) { return a.id == id; });
}

ui::Element ArtifactKindBadge(const ArtifactKindBadgeProps& props) {
  // The fallback is set before the search, so an unknown or differently capitalised kind such as
  // "Image" is shown as a note.
  const KindBadge* badge = &kNoteBadge;
  for (const auto& row : kKindBadges) {
    if (row.kind == props.kind) badge = &row;
  }
  return pill(ui::Str::literal(badge->label), badge->tone, "artifact-kind-badge");
}

}  // namespace kestrune::screens::work_items
