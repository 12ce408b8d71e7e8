// The planner cards, filtered by the page's query, or the loading and empty states.
#include "screens/planners/planners.h"

#include "screens/workshop_parts/text_measures.h"

#include <string>
#include <utility>

namespace kestrune::screens::planners {

std::vector<PlannerRecord> filter_planners(const std::vector<PlannerRecord>& planners, std::string_view query) {
  const std::string folded = fold_case(query);
  std::vector<PlannerRecord> out;
  for (const auto& p : planners) {
    if (card_filter_matches(folded, p.name, p.domain, p.description)) out.push_back(p);
  }
  return out;
}

ui::Element PlannerGrid(const PlannerGridProps& props) {
  using namespace ui;
  constexpr const char* kGrid =
      "grid grid-cols-1 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4 gap-8 pb-20 animate-in fade-in";
  const auto& loaded = props.planner_list.value();
  std::vector<Element> cells;
  if (!loaded) {
    for (int i = 0; i < 4; ++i) {
      cells.push_back(div(cls("h-[340px] rounded-[2rem] bg-white animate-pulse"), test_id("planner-placeholder")));
    }
    return div(cls(kGrid), test_id("planner-grid"), std::move(cells));
  }
  const auto passing = filter_planners(*loaded, props.search_query());
  if (passing.empty()) {
    return div(cls(kGrid), test_id("planner-grid"),
               div(cls("col-span-full flex flex-col items-center justify-center gap-3 py-20 rounded-[2rem] border-2 "
                       "border-dashed border-slate-200 text-center"),
                   test_id("planner-empty"),
                   div(cls("w-16 h-16 rounded-2xl bg-slate-100 text-slate-400 flex items-center justify-center"),
                       material_icon("search_off", 32)),
                   h3(cls("text-lg font-bold text-slate-700"), "No planners found"),
                   p(cls("text-sm text-slate-400"), "Try adjusting your search or create a new planner.")));
  }
  for (const auto& planner : passing) {
    cells.push_back(keyed(Str(std::to_string(planner.id)),
                          component(PlannerCard, PlannerCardProps{planner, props.selected_planner, props.on_edit,
                                                                  props.on_delete})));
  }
  return div(cls(kGrid), test_id("planner-grid"), std::move(cells));
}

ui::Element PlannerCard(const PlannerCardProps& props) {
  using namespace ui;
  const PlannerRecord& planner = props.planner;
  auto selected = props.selected_planner;
  auto on_edit = props.on_edit;
  auto on_delete = props.on_delete;
  return div(
      cls("group relative h-[340px] flex flex-col p-7 bg-white rounded-[2rem] border border-slate-100 shadow-soft "
          "cursor-pointer transition-all duration-300 hover:-translate-y-1 hover:shadow-xl hover:border-blue-100 "
          "hover:bg-blue-50/30"),
      test_id("planner-card"), data("name", Str(planner.name)),
      on_click([selected, planner] { selected.set(planner); }),
      div(cls("flex items-start justify-between mb-6"),
          div(cls("w-14 h-14 rounded-2xl bg-slate-50 text-slate-500 flex items-center justify-center transition-colors "
                  "group-hover:bg-brand-blue group-hover:text-white"),
              material_icon("architecture", 28)),
          div(cls("flex flex-col items-end gap-2"),
              span(cls("px-2.5 py-1 rounded-lg bg-blue-50 text-brand-blue text-[10px] font-black uppercase "
                       "tracking-wider"),
                   test_id("planner-domain"), Str(planner.domain)),
              span(cls("px-2 py-0.5 rounded-md bg-slate-100 text-slate-500 text-[10px] font-bold"),
                   test_id("planner-version"), Str("v" + planner.version.value_or("1.0.0"))))),
      h3(cls("text-lg font-black text-slate-900 truncate mb-2"), test_id("planner-name"), Str(planner.name)),
      p(cls("text-sm text-slate-500 leading-relaxed line-clamp-3 flex-1"), test_id("planner-description"),
        Str(planner.description.value_or("No strategic objective defined for this planner node."))),
      div(cls("flex items-center justify-between pt-5 border-t border-slate-100"),
          div(cls("flex items-center gap-2 min-w-0"),
              span(cls("relative flex h-2 w-2"),
                   span(cls("absolute inline-flex h-full w-full rounded-full bg-brand-blue opacity-0 "
                            "group-hover:opacity-75 group-hover:animate-ping")),
                   span(cls("relative inline-flex h-2 w-2 rounded-full bg-brand-blue"))),
              span(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400 truncate"),
                   test_id("planner-model"), Str(planner.model.value_or("default")))),
          div(cls("flex items-center gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100 "
                  "transition-opacity"),
              button(type("button"), title("Edit Strategy"), test_id("planner-edit"),
                     cls("w-9 h-9 flex items-center justify-center rounded-xl text-slate-400 hover:text-brand-blue "
                         "hover:bg-blue-50"),
                     on_click([on_edit, planner](Event& e) {
                       e.stop_propagation();
                       on_edit(planner);
                     }).stop_propagation(),
                     material_icon("edit", 18)),
              button(type("button"), title("Decommission"), test_id("planner-delete"),
                     cls("w-9 h-9 flex items-center justify-center rounded-xl text-slate-400 hover:text-red-500 "
                         "hover:bg-red-50"),
                     on_click([on_delete, id = planner.id](Event& e) {
                       e.stop_propagation();
                       on_delete(id);
                     }).stop_propagation(),
                     material_icon("delete_sweep", 18)))));
}

}  // namespace kestrune::screens::planners
