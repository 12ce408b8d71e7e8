// The supervisor cards, filtered by the page's query, or the loading and empty states.
#include "screens/supervisors/supervisors.h"

#include "screens/workshop_parts/catalogue_frame.h"

#include <string>
#include <utility>

namespace kestrune::screens::supervisors {

// Leaves the matching rule to filter_cards and returns copies, so the loaded list is not changed
// by a search.
std::vector<SupervisorRecord> filter_supervisors(const std::vector<SupervisorRecord>& supervisors,
                                                 std::string_view query) {
  return filter_cards(supervisors, query);
}

ui::Element SupervisorGrid(const SupervisorGridProps& props) {
  using namespace ui;
  // Empty until the list has loaded. The grid below tells loading (no list) apart from a loaded
  // list in which no card is left to show.
  const auto& loaded = props.supervisor_list.value();
  std::vector<Element> cards;
  if (loaded) {
    for (const auto& s : filter_supervisors(*loaded, props.search_query())) {
      // The key is the row's id and not its position, so a card keeps its identity when the query
      // removes the cards before it.
      cards.push_back(keyed(Str(std::to_string(s.id)),
                            component(SupervisorCard, SupervisorCardProps{s, props.selected_supervisor, props.on_edit,
                                                                          props.on_delete})));
    }
  }
  // Has to be read before the vector is moved into the fragment below, since a moved-from vector
  // no longer tells whether there were cards.
  const bool has_cards = !cards.empty();
  return component(CardGrid,
                   CardGridProps{!loaded, Children(fragment(std::move(cards))), has_cards, "No supervisors found",
                                 "Try adjusting your search or deploy a new supervisor.", "supervisor"});
}

// The fallback texts are for display only. A record without a version shows "1.0.0", yet the
// select and edit callbacks pass on the record with the version still absent. The callbacks hold
// their own copy of the record, so they do not depend on the props staying alive.
ui::Element SupervisorCard(const SupervisorCardProps& props) {
  using namespace ui;
  const SupervisorRecord& s = props.supervisor;
  auto selected = props.selected_supervisor;
  auto on_edit = props.on_edit;
  auto on_delete = props.on_delete;
  return component(CatalogueCard,
                   CatalogueCardProps{"hub", s.domain, s.version.value_or("1.0.0"), s.bypass_synthesizer, s.name,
                                      s.description.value_or("No operational summary provided for this node."),
                                      s.model.value_or("default"), "Edit Infrastructure", "Terminate Node",
                                      Callback<void()>([selected, s] { selected.set(s); }),
                                      Callback<void()>([on_edit, s] { on_edit(s); }),
                                      Callback<void()>([on_delete, id = s.id] { on_delete(id); }), "supervisor"});
}

}  // namespace kestrune::screens::supervisors
