// The planner cards, filtered by the page's query, or the loading and empty states.
#include "screens/planners/planners.h"

#include "screens/workshop_parts/catalogue_frame.h"

#include <string>
#include <utility>

namespace kestrune::screens::planners {

// Passes straight on to the shared card filter, so planners follow its matching rules. The result
// is a separate vector and the loaded list stays untouched.
std::vector<PlannerRecord> filter_planners(const std::vector<PlannerRecord>& planners, std::string_view query) {
  return filter_cards(planners, query);
}

ui::Element PlannerGrid(const PlannerGridProps& props) {
  using namespace ui;
  // Holds no list until loading has delivered one; the cards then stay empty.
  const auto& loaded = props.planner_list.value();
  std::vector<Element> cards;
  if (loaded) {
    for (const auto& planner : filter_planners(*loaded, props.search_query())) {
      // Keyed by id, so a card keeps its identity when the query removes or moves its neighbours.
      cards.push_back(keyed(
          Str(std::to_string(planner.id)),
          component(PlannerCard, PlannerCardProps{planner, props.selected_planner, props.on_edit, props.on_delete})));
    }
  }
  // Must be taken before cards is moved into the fragment below, since a moved-from vector no
  // longer tells whether there were any.
  const bool has_cards = !cards.empty();
  // A missing list is passed as loading, so the "No planners found" texts are meant for a loaded
  // list with no matching card.
  return component(CardGrid,
                   CardGridProps{!loaded, Children(fragment(std::move(cards))), has_cards, "No planners found",
                                 "Try adjusting your search or create a new planner.", "planner"});
}

// The callbacks capture the record by value and so outlive these props. Selecting stores a copy,
// which the details page can edit without changing the list.
ui::Element PlannerCard(const PlannerCardProps& props) {
  using namespace ui;
  const PlannerRecord& p = props.planner;
  auto selected = props.selected_planner;
  auto on_edit = props.on_edit;
  auto on_delete = props.on_delete;
  return component(CatalogueCard,
                   CatalogueCardProps{"architecture", p.domain, p.version.value_or("1.0.0"), false, p.name,
                                      p.description.value_or("No strategic objective defined for this planner node."),
                                      p.model.value_or("default"), "Edit Strategy", "Decommission",
                                      Callback<void()>([selected, p] { selected.set(p); }),
                                      Callback<void()>([on_edit, p] { on_edit(p); }),
                                      Callback<void()>([on_delete, id = p.id] { on_delete(id); }), "planner"});
}

}  // namespace kestrune::screens::planners
