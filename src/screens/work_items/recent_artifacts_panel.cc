/*
 * Shows the given artifacts as a list of cards, or a hint when there are none. It neither sorts
 * nor caps its input: the order is the caller's, and shortening the list is left to first_rows.
 */
#include "screens/work_items/artifact_cards.h"

#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

#include <vector>

namespace kestrune::screens::work_items {

ui::Element RecentArtifactsPanel(const RecentArtifactsPanelProps& props) {
  using namespace ui;
  // Held by the panel rather than by the list, so the choice stays with the panel while the
  // artifacts change.
  auto show_all = use_signal<bool>(false);
  Element body;
  if (props.artifacts.empty()) {
    body = p(cls("rounded-2xl border border-dashed border-slate-300 bg-white px-4 py-5 text-xs text-slate-400"),
             test_id("recent-artifacts-empty"),
             "No artifacts recorded yet. Screenshot files, links, and machine-state outputs will show up here after a "
             "run produces them.");
  } else {
    std::vector<Element> cards;
    cards.reserve(props.artifacts.size());
    for (const auto& a : props.artifacts) {
      // Keyed by artifact id, so when a newer artifact pushes the others down, the existing cards
      // keep their state and their loaded previews.
      cards.push_back(
          keyed(Str(std::to_string(a.id)), component(ArtifactCard, ArtifactCardProps{a, props.ws, props.open_path})));
    }
    body = div(cls("space-y-2"), test_id("recent-artifacts-list"), first_rows(std::move(cards), 3, show_all));
  }
  return div(cls("space-y-3 rounded-3xl border border-slate-200 bg-white p-4 shadow-sm"),
             test_id("recent-artifacts-panel"), caption("Recent Artifacts"),
             h3(cls("text-sm font-bold text-slate-800"), "Outputs that agents can hand off, inspect, or reuse."),
             std::move(body));
}

}  // namespace kestrune::screens::work_items
