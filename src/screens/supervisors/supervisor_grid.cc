// The supervisor cards, filtered by the page's query, or the loading and empty states.
#include "screens/supervisors/supervisors.h"

#include "screens/workshop_parts/text_measures.h"

#include <string>
#include <utility>

namespace kestrune::screens::supervisors {

std::vector<SupervisorRecord> filter_supervisors(const std::vector<SupervisorRecord>& supervisors,
                                                 std::string_view query) {
  const std::string folded = fold_case(query);
  std::vector<SupervisorRecord> out;
  for (const auto& s : supervisors) {
    if (card_filter_matches(folded, s.name, s.domain, s.description)) out.push_back(s);
  }
  return out;
}

ui::Element SupervisorGrid(const SupervisorGridProps& props) {
  using namespace ui;
  constexpr const char* kGrid =
      "grid grid-cols-1 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4 gap-8 pb-20 animate-in fade-in";
  const auto& loaded = props.supervisor_list.value();
  std::vector<Element> cells;
  if (!loaded) {
    for (int i = 0; i < 4; ++i) {
      cells.push_back(div(cls("h-[340px] rounded-[2rem] bg-white animate-pulse"), test_id("supervisor-placeholder")));
    }
    return div(cls(kGrid), test_id("supervisor-grid"), std::move(cells));
  }
  const auto passing = filter_supervisors(*loaded, props.search_query());
  if (passing.empty()) {
    return div(cls(kGrid), test_id("supervisor-grid"),
               div(cls("col-span-full flex flex-col items-center justify-center gap-3 py-20 rounded-[2rem] border-2 "
                       "border-dashed border-slate-200 text-center"),
                   test_id("supervisor-empty"),
                   div(cls("w-16 h-16 rounded-2xl bg-slate-100 text-slate-400 flex items-center justify-center"),
                       material_icon("search_off", 32)),
                   h3(cls("text-lg font-bold text-slate-700"), "No supervisors found"),
                   p(cls("text-sm text-slate-400"), "Try adjusting your search or deploy a new supervisor.")));
  }
  cells.reserve(passing.size());
  for (const auto& s : passing) {
    cells.push_back(keyed(Str(std::to_string(s.id)),
                          component(SupervisorCard, SupervisorCardProps{s, props.selected_supervisor, props.on_edit,
                                                                        props.on_delete})));
  }
  return div(cls(kGrid), test_id("supervisor-grid"), std::move(cells));
}

ui::Element SupervisorCard(const SupervisorCardProps& props) {
  using namespace ui;
  const SupervisorRecord& s = props.supervisor;
  auto selected = props.selected_supervisor;
  auto on_edit = props.on_edit;
  auto on_delete = props.on_delete;
  Element direct;
  if (s.bypass_synthesizer) {
    direct = span(cls("px-2 py-0.5 rounded-md bg-amber-50 text-amber-600 text-[10px] font-bold"),
                  test_id("supervisor-direct"), "Direct");
  }
  return div(
      cls("group relative h-[340px] flex flex-col p-7 bg-white rounded-[2rem] border border-slate-100 shadow-soft "
          "cursor-pointer transition-all duration-300 hover:-translate-y-1 hover:shadow-xl hover:border-blue-100 "
          "hover:bg-blue-50/30"),
      test_id("supervisor-card"), data("domain", Str(s.domain)), on_click([selected, s] { selected.set(s); }),
      div(cls("flex items-start justify-between mb-6"),
          div(cls("w-14 h-14 rounded-2xl bg-slate-50 text-slate-500 flex items-center justify-center transition-colors "
                  "group-hover:bg-brand-blue group-hover:text-white"),
              material_icon("hub", 28)),
          div(cls("flex flex-col items-end gap-2"),
              span(cls("px-2.5 py-1 rounded-lg bg-blue-50 text-brand-blue text-[10px] font-black uppercase "
                       "tracking-wider"),
                   test_id("supervisor-domain"), Str(s.domain)),
              div(cls("flex items-center gap-1.5"), std::move(direct),
                  span(cls("px-2 py-0.5 rounded-md bg-slate-100 text-slate-500 text-[10px] font-bold"),
                       test_id("supervisor-version"), Str("v" + s.version.value_or("1.0.0")))))),
      h3(cls("text-lg font-black text-slate-900 truncate mb-2"), test_id("supervisor-name"), Str(s.name)),
      p(cls("text-sm text-slate-500 leading-relaxed line-clamp-3 flex-1"), test_id("supervisor-description"),
        Str(s.description.value_or("No operational summary provided for this node."))),
      div(cls("flex items-center justify-between pt-5 border-t border-slate-100"),
          div(cls("flex items-center gap-2 min-w-0"), span(cls("w-2 h-2 rounded-full bg-brand-blue shrink-0")),
              span(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400 truncate"),
                   test_id("supervisor-model"), Str(s.model.value_or("default")))),
          div(cls("flex items-center gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100 "
                  "transition-opacity"),
              button(type("button"), title("Edit Infrastructure"), test_id("supervisor-edit"),
                     cls("w-9 h-9 flex items-center justify-center rounded-xl text-slate-400 hover:text-brand-blue "
                         "hover:bg-blue-50"),
                     on_click([on_edit, s](Event& e) {
                       e.stop_propagation();
                       on_edit(s);
                     }).stop_propagation(),
                     material_icon("edit", 18)),
              button(type("button"), title("Terminate Node"), test_id("supervisor-delete"),
                     cls("w-9 h-9 flex items-center justify-center rounded-xl text-slate-400 hover:text-red-500 "
                         "hover:bg-red-50"),
                     on_click([on_delete, id = s.id](Event& e) {
                       e.stop_propagation();
                       on_delete(id);
                     }).stop_propagation(),
                     material_icon("delete_sweep", 18)))));
}

}  // namespace kestrune::screens::supervisors
