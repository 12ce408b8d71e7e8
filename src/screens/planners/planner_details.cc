// The details view of one planner: hero card, four measures, the strategy
// and logic editors, the action bar and three side notes. Edits stay local
// until "Save & Deploy Planner".
#include "screens/planners/planners.h"

#include "screens/workshop_parts/details_sync.h"
#include "screens/workshop_parts/models.h"
#include "screens/workshop_parts/text_measures.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <fmt/format.h>

#include <utility>

namespace kestrune::screens::planners {
namespace {

// Owns its strings, since a row may be built from temporaries such as the result of
// std::to_string; a view of those would dangle once the row was filled.
struct DetailMetricCardProps {
  std::string icon, label, value, caption;
  bool operator==(const DetailMetricCardProps&) const = default;
};
// Every value arrives as finished text, so counting and fallbacks are the caller's work. The value
// may break at any character, which keeps a long model or domain name inside a narrow card.
ui::Element DetailMetricCard(const DetailMetricCardProps& props) {
  using namespace ui;
  return div(
      cls("bg-white rounded-2xl p-5 shadow-soft border border-slate-100"), test_id("planner-metric"),
      div(cls("flex items-center justify-between mb-3"),
          span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(props.label)),
          material_icon(Str(props.icon), 16, "text-brand-blue")),
      div(cls("text-2xl font-black text-slate-900 break-all"), test_id("planner-metric-value"), Str(props.value)),
      div(cls("text-xs text-slate-400 mt-1"), Str(props.caption)));
}

// Holds owned strings for the same reason as the metric card: two of the bodies are fresh
// fmt::format results.
struct SidePanelCardProps {
  std::string title, icon, body;
  bool operator==(const SidePanelCardProps&) const = default;
};
ui::Element SidePanelCard(const SidePanelCardProps& props) {
  using namespace ui;
  return div(cls("bg-white rounded-2xl p-5 shadow-soft border border-slate-100"), test_id("planner-side-card"),
             div(cls("flex items-center gap-2 mb-2"), material_icon(Str(props.icon), 16, "text-brand-blue"),
                 h4(cls("text-sm font-black text-slate-900"), Str(props.title))),
             p(cls("text-xs leading-relaxed text-slate-500"), test_id("planner-side-body"), Str(props.body)));
}

// Views are enough here because the table below is filled from string literals, which live as long
// as the program.
struct DetailsTab {
  std::string_view label;
  std::string_view icon;
};
// The position is the tab's number: index 0 must stay the preamble and index 1 the logic, because
// PlannerDetails picks the editor by that number and not by the label.
constexpr DetailsTab kDetailsTabs[] = {{"Strategy Preamble", "description"}, {"Workflow Logic", "code"}};

}  // namespace

// Turns the two editor texts into the figures shown around the page. It depends on nothing but its
// arguments, so it can run on every render with unsaved text.
PlannerMeasures measure_planner_texts(std::string_view preamble, std::string_view logic) {
  PlannerMeasures m;
  // Displayed line counts are raised to at least 1, so a count of 0 still reads as one line.
  m.preamble_lines = std::max<size_t>(1, line_count(preamble));
  // The unraised count is kept next to the displayed one. With a count of 0, logic_line_count
  // stays 0 while logic_lines becomes 1.
  m.logic_line_count = line_count(logic);
  m.logic_lines = std::max<size_t>(1, m.logic_line_count);
  m.strategy_tokens = word_count(preamble);
  m.logic_branches = decision_line_count(logic);
  // The threshold uses the unraised count: 30 lines give "lighter", 31 give "deeper". Raising 0 to
  // 1 could not change the outcome, as both lie below 31.
  m.execution_profile = m.logic_line_count >= 31 ? "deeper" : "lighter";
  return m;
}

// Draws the selected planner from two sources: the record in selected_planner, which the hero card
// rewrites directly, and the two text signals from use_details_sync, which the editors write. The
// sources are joined again when deploying.
ui::Element PlannerDetails(const PlannerDetailsProps& props) {
  using namespace ui;
  // All hooks run before the early return for an empty selection. Keep them there, so that renders
  // with and without a planner call the same hooks in the same order.
  const auto global_state = state::use_global_state();
  const auto selected_planner = props.selected_planner;
  const auto planner_list = props.planner_list;
  const auto available_models = use_model_names();
  const DetailsSync sync = use_details_sync(selected_planner, "Planner strategy is synced.");
  const auto preamble_text = sync.preamble_text;
  const auto logic_text = sync.code_text;
  const auto status_message = sync.status_message;
  const auto sync_state = sync.sync_state;
  const auto active_tab = use_signal<int>(0);

  // With no planner selected the page ends here with a hint. Everything below may rely on a
  // present record.
  const auto& selected = selected_planner();
  if (!selected) {
    return div(
        cls("flex flex-col items-center justify-center gap-4 py-24 text-center"), test_id("planner-details-empty"),
        div(cls("w-24 h-24 rounded-full bg-white shadow-soft flex items-center justify-center text-4xl"), "🏗️"),
        h2(cls("text-xl font-black text-slate-900"), "Planners Workshop"),
        p(cls("max-w-md text-sm text-slate-500"),
          "Select a domain planner to configure its strategy, routing posture, and underlying orchestration "
          "logic."));
  }
  // A copy of the record, so the rest of this render works on one fixed planner while the
  // callbacks go back to the signal for the current one.
  const PlannerRecord planner = *selected;
  const std::string& preamble = preamble_text();
  const std::string& logic = logic_text();
  // Measured from the live editor texts rather than the stored record, so cards, hero tiles and
  // side notes describe the draft, even before it is deployed.
  const PlannerMeasures m = measure_planner_texts(preamble, logic);
  // Only the two texts make a draft here: the hero card's edits live in the
  // selection itself, which is what the texts are compared with.
  const bool is_dirty = preamble != planner.instructions.value_or("") || logic != planner.code.value_or("");
  // An absent stored text counts as empty in the dirty check above, so a planner without code and
  // an empty logic editor do not make a draft. The resulting state and message are shared by the
  // hero card, the side note and the action bar, which therefore agree.
  const SyncDisplay shown =
      sync_display(is_dirty, sync_state(), status_message(), "Draft planning changes are local until you deploy them.");
  const std::string& display_state = shown.sync_state;
  const std::string& display_message = shown.status_text;
  const int tab = active_tab();

  // Builds the record to store at click time: the current selection already carries the hero
  // card's edits, and the two editor texts are laid over it. Reading through peek rather than
  // using the rendered copy picks up the latest values. Both texts become present in the record,
  // even when empty.
  auto on_deploy_planner = [global_state, selected_planner, preamble_text, logic_text, status_message, sync_state,
                            planner_list] {
    const auto& current = selected_planner.peek();
    if (!current) return;
    PlannerRecord copy = *current;
    copy.instructions = preamble_text.peek();
    copy.code = logic_text.peek();
    // The saving state is set before the task starts, so the task's later "synced" or "error" is
    // the one that remains.
    sync_state.set("saving");
    status_message.set("Deploying planner strategy...");
    // The lambda owns the record and a snapshot of the global state, because the work goes on
    // after this click handler has returned. deploy_planner_task takes its parameters by value, so
    // the coroutine keeps its own copies and does not depend on the lambda's captures.
    spawn([copy = std::move(copy), global = global_state.peek(), status_message, sync_state, selected_planner,
           planner_list] {
      return deploy_planner_task(global, copy, status_message, sync_state, selected_planner, planner_list);
    });
  };

  std::vector<Element> metrics;
  // The branch count is the number of decision lines found in the logic text. A planner without a
  // model of its own shows "default".
  const DetailMetricCardProps metric_rows[] = {
      {"route", "Execution Domain", planner.domain, "Primary routing lane"},
      {"description", "Strategy Lines", std::to_string(m.preamble_lines), "Preamble depth"},
      {"account_tree", "Logic Blocks", std::to_string(m.logic_branches), "Code decision branches"},
      {"smart_toy", "Runtime Model", planner.model.value_or("default"), "Primary planning model"},
  };
  for (const auto& row : metric_rows) metrics.push_back(component(DetailMetricCard, row));

  std::vector<Element> tab_buttons;
  // The bound must match the number of entries in kDetailsTabs; a third tab needs a larger bound
  // here and its own branch in the editor choice below.
  for (int i = 0; i < 2; ++i) {
    const bool active = i == tab;
    tab_buttons.push_back(
        button(type("button"), test_id(Str("planner-details-tab-" + std::to_string(i))),
               cls(active ? "flex-1 flex items-center justify-center gap-2 px-4 py-2 rounded-lg text-xs font-bold "
                            "transition-all bg-brand-blue text-white shadow-md shadow-blue-100"
                          : "flex-1 flex items-center justify-center gap-2 px-4 py-2 rounded-lg text-xs font-bold "
                            "transition-all text-slate-400 hover:text-slate-600 hover:bg-slate-50"),
               on_click([active_tab, i] { active_tab.set(i); }),
               material_icon(Str(kDetailsTabs[i].icon), 16, active ? "text-white" : "text-slate-600"),
               span(cls("uppercase tracking-wider"), Str(kDetailsTabs[i].label))));
  }

  // One editor is built at a time. Typed text is kept in the signals and not in the textarea, so
  // switching tabs and back shows the draft unchanged.
  Element tab_body;
  if (tab == 0) {
    tab_body =
        div(cls("flex flex-col gap-2"),
            span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "System Strategy Instructions"),
            div(cls("bg-white rounded-2xl border border-slate-200 shadow-soft overflow-hidden"),
                textarea(test_id("planner-preamble-input"),
                         cls("w-full min-h-[420px] resize-y p-6 text-sm leading-relaxed text-slate-800 "
                             "outline-none"),
                         placeholder("Describe how this planner should classify requests, build steps, and "
                                     "escalate to supervisors..."),
                         attr("spellcheck", "false"), value(Str(preamble)),
                         on_input([preamble_text](Event& e) { preamble_text.set(e.value); }))));
  } else {
    // Any tab number other than 0 lands here. Like the preamble editor, each input event replaces
    // the whole text signal, which refreshes the measures and the dirty check.
    tab_body = div(
        cls("flex flex-col gap-2"),
        span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Workflow Logic (Modular Script)"),
        div(cls("bg-slate-900 rounded-2xl overflow-hidden shadow-soft"),
            textarea(test_id("planner-logic-input"),
                     cls("w-full min-h-[420px] resize-none p-6 bg-transparent font-mono text-sm "
                         "text-slate-300 outline-none"),
                     placeholder("// Define deterministic planning helpers, routing hints, or "
                                 "domain-specific orchestration logic..."),
                     attr("spellcheck", "false"), value(Str(logic)),
                     on_input([logic_text](Event& e) { logic_text.set(e.value); }))));
  }

  std::vector<Element> side;
  // The last note combines the displayed line count with the profile from the unraised one: a
  // count of 0 reads as "1 lines of logic" and a "lighter" profile.
  const SidePanelCardProps side_rows[] = {
      {"Routing Readout", "alt_route",
       fmt::format("This planner owns the {} lane and should keep routing deterministic before escalating to deeper "
                   "orchestration.",
                   planner.domain)},
      {"Workbench Status", "insights", display_message},
      {"Planning Shape", "stacked_line_chart",
       fmt::format("Current draft has {} strategy tokens and {} lines of logic, giving this planner a {} execution "
                   "profile.",
                   m.strategy_tokens, m.logic_lines, m.execution_profile)},
  };
  for (const auto& row : side_rows) side.push_back(component(SidePanelCard, row));

  // The hero card gets the selection signal itself, not the local copy, because its inputs write
  // to it. Close clears that signal, which leads back to the empty state above; hero edits not yet
  // deployed go with the cleared record.
  return div(
      cls("pb-8 max-w-[72rem] mx-auto flex flex-col gap-6"), test_id("planner-details"),
      component(PlannerHeroCard, PlannerHeroCardProps{display_message, display_state, selected_planner,
                                                      available_models, m.strategy_tokens, m.logic_branches}),
      div(cls("grid grid-cols-1 xl:grid-cols-[minmax(0,1fr)_320px] gap-6"),
          div(cls("flex flex-col gap-6 min-w-0"),
              div(cls("grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-4 gap-4"), std::move(metrics)),
              div(cls("flex gap-1 p-1 bg-white rounded-xl border border-slate-100 shadow-soft"),
                  std::move(tab_buttons)),
              div(cls("min-h-[420px]"), std::move(tab_body)),
              div(cls("flex items-center justify-between gap-4 bg-white rounded-2xl border border-slate-100 px-5 py-4 "
                      "shadow-soft"),
                  div(cls("flex items-center gap-2 min-w-0"), material_icon("lan", 18, "text-brand-blue"),
                      span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-500 truncate"),
                           test_id("planner-action-message"), Str(display_message))),
                  div(cls("flex items-center gap-3"),
                      button(type("button"), test_id("planner-details-close"),
                             cls("px-4 py-2.5 rounded-xl bg-slate-100 text-sm font-bold text-slate-600 "
                                 "hover:bg-slate-200"),
                             on_click([selected_planner] { selected_planner.set(std::nullopt); }), "Close"),
                      button(type("button"), test_id("planner-deploy"),
                             cls("flex items-center gap-2 px-5 py-2.5 rounded-xl bg-brand-blue text-white text-sm "
                                 "font-bold shadow-md shadow-blue-100 hover:bg-blue-700"),
                             on_click(on_deploy_planner), material_icon("save", 16), "Save & Deploy Planner")))),
          div(cls("flex flex-col gap-4"), std::move(side))));
}

}  // namespace kestrune::screens::planners
