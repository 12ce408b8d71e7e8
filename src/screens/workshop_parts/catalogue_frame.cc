/*
 * Builds the common parts of a card catalogue page: a header with a filter box, a dismissible
 * alert, a grid with three states and the card that fills it. The components keep no state of
 * their own: they draw their props, write the query and notice signals they are given, and pass
 * the other clicks on to callbacks. The header does no filtering itself; it only writes the query,
 * and the caller decides which cards reach the grid.
 */
#include "screens/workshop_parts/catalogue_frame.h"

#include "ui/display_helpers.h"

#include <utility>

namespace kestrune::screens {
namespace {

// Joins a prefix and a part into a test id: "planner" and "search" give "planner-search". The
// hyphen is added even when the prefix is empty.
std::string id(const std::string& prefix, std::string_view what) { return prefix + "-" + std::string(what); }

}  // namespace

ui::Element WorkshopHeader(const WorkshopHeaderProps& props) {
  using namespace ui;
  // The handlers below run after this function has returned, so they capture copies of the signal
  // and the callback and not props, which is only a reference to the caller's storage.
  auto search_query = props.search_query;
  auto on_create = props.on_create;
  return div(
      cls("shrink-0 flex items-center justify-between gap-6 px-8 pt-8 pb-6"),
      div(cls("flex items-center gap-4"),
          div(cls("w-12 h-12 rounded-2xl bg-white shadow-soft flex items-center justify-center"),
              material_icon(Str(props.icon), 24, "text-brand-blue")),
          div(h1(cls("text-2xl font-black text-slate-900 tracking-tight"), Str(props.title)),
              p(cls("text-[10px] font-bold uppercase tracking-[0.2em] text-slate-400"), Str(props.caption)))),
      div(cls("flex items-center gap-3"),
          div(cls("relative text-slate-400"),
              span(cls("absolute left-3 top-1/2 -translate-y-1/2 flex"), material_icon("search", 18)),
              input(type("text"), test_id(Str(id(props.test_prefix, "search"))),
                    placeholder(Str(props.filter_placeholder)),
                    cls("pl-10 pr-4 py-2.5 w-64 rounded-xl border border-slate-200 bg-white text-sm "
                        "text-slate-700 outline-none focus:ring-2 focus:ring-blue-100 focus:border-brand-blue"),
                    value(Str(search_query())), on_input([search_query](Event& e) { search_query.set(e.value); }))),
          button(type("button"), test_id(Str(id(props.test_prefix, "new"))),
                 cls("flex items-center gap-2 px-5 py-2.5 rounded-xl bg-brand-blue text-white text-sm font-bold "
                     "shadow-md shadow-blue-100 hover:bg-blue-700 transition-colors"),
                 on_click([on_create] { on_create(); }), material_icon("add", 16), Str(props.create_label))));
}

ui::Element NoticeBar(const NoticeBarProps& props) {
  using namespace ui;
  auto notice = props.notice;
  // An empty notice gives an empty fragment, so no alert element is left in the page. The dismiss
  // button merely empties the signal, and this test then takes the bar away on the next render.
  if (notice().empty()) return fragment({});
  return div(cls("mx-8 mt-4 flex items-start justify-between gap-4 rounded-2xl border border-red-200 bg-red-50 px-5 "
                 "py-3 text-sm text-red-700"),
             test_id(Str(props.test_id)), attr("role", "alert"), span(Str(notice.peek())),
             button(type("button"), cls("text-red-400 hover:text-red-700"), title("Dismiss"),
                    test_id(Str(props.test_id + "-dismiss")), on_click([notice] { notice.set(""); }),
                    material_icon("close", 16)));
}

ui::Element CardGrid(const CardGridProps& props) {
  using namespace ui;
  constexpr const char* kGrid =
      "grid grid-cols-1 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4 gap-8 pb-20 animate-in fade-in";
  const Str grid_id(id(props.test_prefix, "grid"));
  // Loading is tested first and wins over the other two states: cards passed in while it is true
  // are not drawn, and neither is the empty panel.
  if (props.loading) {
    std::vector<Element> cells;
    // The placeholders have the same 340-pixel height as CatalogueCard, so the rows do not change
    // height when the cards arrive; change both together. They share one test id, so a lookup by
    // it finds four elements.
    for (int i = 0; i < 4; ++i) {
      cells.push_back(div(cls("h-[340px] rounded-[2rem] bg-white animate-pulse"),
                          test_id(Str(id(props.test_prefix, "placeholder")))));
    }
    return div(cls(kGrid), test_id(grid_id), std::move(cells));
  }
  // Goes by has_cards and never looks into cards, so the caller must keep the two in step: cards
  // passed with has_cards left at false are replaced by the empty panel.
  if (!props.has_cards) {
    return div(cls(kGrid), test_id(grid_id),
               div(cls("col-span-full flex flex-col items-center justify-center gap-3 py-20 rounded-[2rem] border-2 "
                       "border-dashed border-slate-200 text-center"),
                   test_id(Str(id(props.test_prefix, "empty"))),
                   div(cls("w-16 h-16 rounded-2xl bg-slate-100 text-slate-400 flex items-center justify-center"),
                       material_icon("search_off", 32)),
                   h3(cls("text-lg font-bold text-slate-700"), Str(props.empty_heading)),
                   p(cls("text-sm text-slate-400"), Str(props.empty_line))));
  }
  // props is const, so the children are cloned here; they cannot be moved out of it.
  return div(cls(kGrid), test_id(grid_id), props.cards.clone());
}

ui::Element CatalogueCard(const CatalogueCardProps& props) {
  using namespace ui;
  // Copied for the same reason as in WorkshopHeader: the clicks come after this call has returned.
  auto on_select = props.on_select;
  auto on_edit = props.on_edit;
  auto on_delete = props.on_delete;
  const std::string& pre = props.test_prefix;
  // Stays a default Element when the flag is off, and is moved into the badge row either way, so
  // the row has one layout for both cases.
  Element direct;
  if (props.direct) {
    direct = span(cls("px-2 py-0.5 rounded-md bg-amber-50 text-amber-600 text-[10px] font-bold"),
                  test_id(Str(id(pre, "direct"))), "Direct");
  }
  // The buttons stop the click in the page and here, so a card behind them is never selected.
  auto action = [](Callback<void()> f) {
    return on_click([f](Event& e) {
             e.stop_propagation();
             f();
           })
        .stop_propagation();
  };
  // The "group" class on this root drives the group-hover styles further down: the icon tile's
  // colours, the pulsing dot and the edit and delete buttons. Without it the buttons would stay
  // transparent under the mouse. They are hidden by opacity alone, so they keep their space in the
  // footer and can still take keyboard focus, which shows them through focus-within. All cards of
  // one prefix share a test id; the name and domain data attributes tell them apart.
  return div(
      cls("group relative h-[340px] flex flex-col p-7 bg-white rounded-[2rem] border border-slate-100 shadow-soft "
          "cursor-pointer transition-all duration-300 hover:-translate-y-1 hover:shadow-xl hover:border-blue-100 "
          "hover:bg-blue-50/30"),
      test_id(Str(id(pre, "card"))), data("name", Str(props.name)), data("domain", Str(props.domain)),
      on_click([on_select] { on_select(); }),
      div(cls("flex items-start justify-between mb-6"),
          div(cls("w-14 h-14 rounded-2xl bg-slate-50 text-slate-500 flex items-center justify-center transition-colors "
                  "group-hover:bg-brand-blue group-hover:text-white"),
              material_icon(Str(props.icon), 28)),
          div(cls("flex flex-col items-end gap-2"),
              span(cls("px-2.5 py-1 rounded-lg bg-blue-50 text-brand-blue text-[10px] font-black uppercase "
                       "tracking-wider"),
                   test_id(Str(id(pre, "domain"))), Str(props.domain)),
              div(cls("flex items-center gap-1.5"), std::move(direct),
                  span(cls("px-2 py-0.5 rounded-md bg-slate-100 text-slate-500 text-[10px] font-bold"),
                       test_id(Str(id(pre, "version"))), Str(version_label(props.version)))))),
      h3(cls("text-lg font-black text-slate-900 truncate mb-2"), test_id(Str(id(pre, "name"))), Str(props.name)),
      // The clamp sets the text's height; the free space goes under it, so no fourth line shows.
      p(cls("text-sm text-slate-500 leading-relaxed line-clamp-3 mb-auto"), test_id(Str(id(pre, "description"))),
        Str(props.description)),
      div(cls("flex items-center justify-between pt-5 border-t border-slate-100"),
          div(cls("flex items-center gap-2 min-w-0"),
              span(cls("relative flex h-2 w-2 shrink-0"),
                   span(cls("absolute inline-flex h-full w-full rounded-full bg-brand-blue opacity-0 "
                            "group-hover:opacity-75 group-hover:animate-ping")),
                   span(cls("relative inline-flex h-2 w-2 rounded-full bg-brand-blue"))),
              span(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400 truncate"),
                   test_id(Str(id(pre, "model"))), Str(props.model))),
          div(cls("flex items-center gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100 "
                  "transition-opacity"),
              button(type("button"), title(Str(props.edit_title)), test_id(Str(id(pre, "edit"))),
                     cls("w-9 h-9 flex items-center justify-center rounded-xl text-slate-400 hover:text-brand-blue "
                         "hover:bg-blue-50"),
                     action(on_edit), material_icon("edit", 18)),
              button(type("button"), title(Str(props.delete_title)), test_id(Str(id(pre, "delete"))),
                     cls("w-9 h-9 flex items-center justify-center rounded-xl text-slate-400 hover:text-red-500 "
                         "hover:bg-red-50"),
                     action(on_delete), material_icon("delete_sweep", 18)))));
}

}  // namespace kestrune::screens
