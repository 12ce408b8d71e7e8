// The details view of one supervisor: the hero card, four measures, three
// tabs (preamble, logic with its test panel, agent assignments), two side
// cards and the footer with "Save & Deploy Node". The selected supervisor is
// the draft: every control writes into it, and only the deploy stores it.
#include "screens/supervisors/supervisors.h"

#include "screens/workshop_parts/code_editor.h"
#include "screens/workshop_parts/details_sync.h"
#include "screens/workshop_parts/preamble_editor.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <fmt/format.h>

#include <utility>

namespace kestrune::screens::supervisors {
namespace {

// The numeric values end up in the tab buttons' test ids: Preamble gives supervisor-details-tab-0
// and Assignments gives supervisor-details-tab-2. Reordering the enumerators renames those ids.
enum class SupervisorDetailsTab : uint8_t { Preamble, Logic, Assignments };
struct TabRow {
  SupervisorDetailsTab tab;
  std::string_view icon;
  std::string_view label;
};
// The row order is the order of the buttons on screen. A new row also needs its own case in the
// switch of SupervisorDetails, because without one the tab body stays a default Element.
constexpr TabRow kTabs[] = {{SupervisorDetailsTab::Preamble, "description", "Execution Preamble"},
                            {SupervisorDetailsTab::Logic, "code", "Orchestration Logic"},
                            {SupervisorDetailsTab::Assignments, "hub", "Agent Assignments"}};

struct ToneRow {
  std::string_view tone;
  std::string_view classes;
};
// Classes are looked up by tone name in DetailMetricCard. There is no row for "slate": that name
// takes the fallback below, as would any name missing here.
constexpr ToneRow kMetricTones[] = {
    {"emerald", "bg-emerald-50 border-emerald-100 text-emerald-900"},
    {"amber", "bg-amber-50 border-amber-100 text-amber-900"},
    {"blue", "bg-blue-50 border-blue-100 text-blue-900"},
};
constexpr std::string_view kSlateTone = "bg-white border-slate-200 text-slate-900";

struct DetailMetricCardProps {
  std::string label, value, tone, caption;
  bool operator==(const DetailMetricCardProps&) const = default;
};
ui::Element DetailMetricCard(const DetailMetricCardProps& props) {
  using namespace ui;
  // The fallback is set first and replaced only on a match. "blue" picks the blue row, while
  // "slate", used by the Runtime Model card, matches nothing and keeps the white card. The data
  // attribute still carries the name that was passed in, matched or not.
  std::string_view tone = kSlateTone;
  for (const auto& row : kMetricTones) {
    if (row.tone == props.tone) tone = row.classes;
  }
  return div(cls(Str("rounded-2xl border p-4 shadow-soft " + std::string(tone))), test_id("supervisor-metric"),
             data("tone", Str(props.tone)),
             div(cls("text-[10px] font-bold uppercase tracking-widest opacity-60"), Str(props.label)),
             div(cls("text-2xl font-black break-words mt-1"), test_id("supervisor-metric-value"), Str(props.value)),
             div(cls("text-xs opacity-70 mt-1"), Str(props.caption)));
}

struct SidePanelCardProps {
  std::string label, title;
  std::vector<std::string> items;
  bool operator==(const SidePanelCardProps&) const = default;
};
ui::Element SidePanelCard(const SidePanelCardProps& props) {
  using namespace ui;
  std::vector<Element> lines;
  for (const auto& line : props.items) {
    lines.push_back(li(cls("text-xs leading-relaxed text-slate-500"), Str(line)));
  }
  return div(cls("bg-white rounded-2xl border border-slate-100 p-5 shadow-soft"), test_id("supervisor-side-card"),
             div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(props.label)),
             h4(cls("text-sm font-black text-slate-900 mt-1 mb-3 break-words"), test_id("supervisor-side-title"),
                Str(props.title)),
             ul(cls("flex flex-col gap-2 list-disc pl-4"), std::move(lines)));
}

// Finds the row by a linear scan and returns a pointer into the caller's list, so the result is
// good only while that list stays in place and unchanged. Null means either that the list has not
// loaded or that no row has this id; callers can't tell the two apart.
const SupervisorRecord* stored_row(const std::optional<std::vector<SupervisorRecord>>& list, int64_t id) {
  if (!list) return nullptr;
  for (const auto& s : *list) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Works on its own copy, byte by byte, and touches only '_' and ASCII a to z, so bytes of
// multi-byte characters pass through. "saving" becomes "SAVING", and an underscore between two
// words becomes a space.
std::string upper_state(std::string text) {
  for (auto& c : text) {
    if (c == '_') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// Has no side effects: it works out whether the draft differs from the stored row and hands that
// flag, with the raw state and message, to sync_display. The details view uses the one result for
// both the hero card and the Workbench Status card, so the two show the same state.
DerivedSync derive_sync(const SupervisorRecord& draft, const std::string& preamble_text, const std::string& code_text,
                        const std::optional<SupervisorRecord>& stored, const std::string& sync_state,
                        const std::string& status_message) {
  // Any field makes a supervisor's draft, the hero card's too: its edits are
  // unsaved until the deploy, so the draft is compared with the stored row
  // (a planner's hero edits show no draft; only its two texts do).
  bool dirty = false;
  // Without a stored row there is nothing to compare with, so dirty stays false. That is the case
  // while the supervisor list is still loading.
  if (stored) {
    // The two texts are taken from the editors' signals, not from the draft's own fields, which is
    // also where the deploy takes them from. Assigning a string always fills the optional, so this
    // side never has an absent text, and the stored side must be brought to the same form before
    // the comparison.
    SupervisorRecord edited = draft;
    edited.instructions = preamble_text;
    edited.code = code_text;
    SupervisorRecord compared = *stored;
    // An absent text and an empty one read alike in the editors.
    if (!compared.instructions) compared.instructions = "";
    // Example: the stored code is absent and the editor is empty. The edited side holds "" and,
    // after this line, so does the stored side, so they are equal. Without it an empty optional
    // would differ from one holding "", and an untouched supervisor would show as a draft.
    if (!compared.code) compared.code = "";
    dirty = !(edited == compared);
  }
  return sync_display(dirty, sync_state, status_message, "Draft changes are local until you deploy them.");
}

// All hooks run before the early return for an empty selection, so the same hooks run in the same
// order whether or not a supervisor is selected. Keep new hooks above that return.
ui::Element SupervisorDetails(const SupervisorDetailsProps& props) {
  using namespace ui;
  const auto global_state = state::use_global_state();
  const auto selected_supervisor = props.selected_supervisor;
  const auto supervisor_list = props.supervisor_list;
  // Reads the selection with peek at the moment it is called, so the loaders below get the current
  // id without depending on the signal. With no selection it gives 0.
  auto selected_id = [selected_supervisor] {
    const auto& s = selected_supervisor.peek();
    return s ? s->id : int64_t{0};
  };
  // The id is the one of the latest render, not a dependency: these reload
  // when the selection changes (the effect below) or a task restarts them.
  const auto linked_agents =
      use_resource([global_state, selected_id] { return load_linked_agents(global_state().database, selected_id()); });
  const auto supervisor_tools = use_resource(
      [global_state, selected_id] { return load_supervisor_tools(global_state().database, selected_id()); });
  // The agent list does not depend on the selected supervisor, so it is left out of the restart
  // callback below.
  const auto all_agents = use_resource([global_state] { return load_all_agents(global_state().database); });
  const auto model_options = props.model_options;
  // The first load already asked for the first id; another one reloads both.
  const DetailsSync sync =
      use_details_sync(selected_supervisor, "Supervisor configuration is synced.", [linked_agents, supervisor_tools] {
        // Both resources hold rows of the previously selected supervisor, so both have to be
        // loaded again for the new id. The linked agents feed the agent count and the tools feed
        // the tool count.
        linked_agents.restart();
        supervisor_tools.restart();
      });
  // These signals are shared: the editors are given the texts, derive_sync compares them, and the
  // deploy saves them. The status pair is written by the deploy handler and its task and read back
  // for the badge and status lines.
  const auto preamble_text = sync.preamble_text;
  const auto code_text = sync.code_text;
  const auto status_message = sync.status_message;
  const auto sync_state = sync.sync_state;
  const auto active_tab = use_signal<SupervisorDetailsTab>(SupervisorDetailsTab::Preamble);

  // Puts the edited text into the draft by copying the record, changing one field and setting the
  // whole record again. It leaves preamble_text alone.
  const auto on_edit_preamble = use_callback<void(std::string)>([selected_supervisor](std::string text) {
    // Close can empty the selection, and dereferencing an empty optional is undefined behaviour,
    // so the handler checks at the time of the event and not at the time of rendering.
    if (!selected_supervisor.peek()) return;
    // The copy is taken when the event arrives, so changes the hero card made to other fields in
    // the meantime are kept and not overwritten by an older record.
    SupervisorRecord copy = *selected_supervisor.peek();
    copy.instructions = std::move(text);
    selected_supervisor.set(std::move(copy));
  });
  // Works as on_edit_preamble does, for the code field: current draft, one field changed, whole
  // record set.
  const auto on_edit_code = use_callback<void(std::string)>([selected_supervisor](std::string text) {
    if (!selected_supervisor.peek()) return;
    SupervisorRecord copy = *selected_supervisor.peek();
    copy.code = std::move(text);
    selected_supervisor.set(std::move(copy));
  });
  // The code editor calls this to build its test panel. The panel receives the code signal itself
  // and not a snapshot of the text, while the supervisor id is read at the moment the panel is
  // built.
  const auto test_panel = use_callback<Element(Callback<void()>)>([code_text, selected_id](Callback<void()> close) {
    return component(TestPanel, TestPanelProps{code_text, selected_id(), close});
  });

  // Called and not peeked, so the view depends on the selection and renders again after each edit
  // of the draft.
  const auto& current = selected_supervisor();
  if (!current) {
    return div(
        cls("flex flex-col items-center justify-center gap-4 py-24 text-center"), test_id("supervisor-details-empty"),
        div(cls("w-20 h-20 rounded-full bg-white shadow-soft flex items-center justify-center text-3xl font-black "
                "text-brand-blue"),
            "S"),
        h2(cls("text-xl font-black text-slate-900"), "Supervisor Command"),
        p(cls("max-w-md text-sm text-slate-500"),
          "Select a supervisor node to manage its orchestration logic and agent fleet."));
  }
  const SupervisorRecord draft = *current;
  const auto& list = supervisor_list.value();
  // Points into the list held by the resource. It is used only in the next statement, which copies
  // the row into an optional, or passes an empty one when no row was found.
  const SupervisorRecord* stored = stored_row(list, draft.id);
  const DerivedSync derived =
      derive_sync(draft, preamble_text(), code_text(), stored ? std::optional<SupervisorRecord>(*stored) : std::nullopt,
                  sync_state(), status_message());
  // A list that has not loaded counts as 0, so "0" on the cards and in the hero card can mean
  // either loading or nothing linked. The tool count follows the same rule.
  const size_t linked_count = linked_agents.value() ? linked_agents.value()->size() : 0;
  const size_t tool_count = supervisor_tools.value() ? supervisor_tools.value()->size() : 0;
  const std::vector<AgentInfo>& agent_options = all_agents.value_or_empty();
  const SupervisorDetailsTab tab = active_tab();

  // Captures signal and resource handles, not values, so the click deploys the draft as it is
  // then, even if it changed after this handler was built.
  auto on_deploy_supervisor = [global_state, selected_supervisor, preamble_text, code_text, status_message, sync_state,
                               supervisor_list, linked_agents, supervisor_tools] {
    const auto& s = selected_supervisor.peek();
    if (!s) return;
    SupervisorRecord copy = *s;
    // The texts come from the editors' signals, the same source derive_sync compares, so what is
    // stored matches what the draft state was judged on.
    copy.instructions = preamble_text.peek();
    copy.code = code_text.peek();
    // State and message are set before the task is spawned, so "saving" is already showing when
    // the work begins. The task gets the same two signals to report its outcome.
    sync_state.set("saving");
    status_message.set("Deploying supervisor changes...");
    // The task owns the copied record, so edits made after the click are not part of this deploy.
    spawn([copy = std::move(copy), global = global_state.peek(), status_message, sync_state, supervisor_list,
           linked_agents, supervisor_tools] {
      return deploy_supervisor_task(global, copy, status_message, sync_state, supervisor_list, linked_agents,
                                    supervisor_tools);
    });
  };

  std::vector<Element> metrics;
  // The last two values come from the draft, so they change as soon as a control is used:
  // switching on the direct pipeline shows "Direct" before anything is deployed. The first two
  // count loaded rows.
  const DetailMetricCardProps metric_rows[] = {
      {"Assigned Agents", std::to_string(linked_count), "blue", "Operators currently linked to this supervisor."},
      {"Reachable Tools", std::to_string(tool_count), "emerald", "Available through linked agents."},
      {"Output Path", draft.bypass_synthesizer ? "Direct" : "Synthesized", "amber",
       "Controls how final supervisor output is emitted."},
      {"Runtime Model", draft.model.value_or("Default"), "slate", "Model currently assigned to the execution lane."},
  };
  for (const auto& row : metric_rows) metrics.push_back(component(DetailMetricCard, row));

  std::vector<Element> tab_buttons;
  for (const auto& row : kTabs) {
    const bool active = row.tab == tab;
    // The click handler captures this value by copy, so each button sets its own tab.
    const SupervisorDetailsTab value_of_tab = row.tab;
    tab_buttons.push_back(
        button(type("button"), test_id(Str("supervisor-details-tab-" + std::to_string(static_cast<int>(row.tab)))),
               cls(active ? "flex-1 flex items-center justify-center gap-2 px-4 py-2.5 rounded-lg text-xs font-bold "
                            "transition-all bg-brand-blue text-white shadow-md shadow-blue-100"
                          : "flex-1 flex items-center justify-center gap-2 px-4 py-2.5 rounded-lg text-xs font-bold "
                            "transition-all text-slate-400 hover:text-slate-700"),
               on_click([active_tab, value_of_tab] { active_tab.set(value_of_tab); }), material_icon(Str(row.icon), 16),
               span(cls("uppercase tracking-wider"), Str(row.label))));
  }

  Element tab_body;
  // Only the active tab's body is built. The texts survive a tab change because they live in
  // signals held by this view and not in the tab bodies.
  switch (tab) {
    case SupervisorDetailsTab::Preamble:
      tab_body = component(PreambleEditor, PreambleEditorProps{preamble_text, on_edit_preamble});
      break;
    case SupervisorDetailsTab::Logic:
      // The file name shown in the editor is made from the id: supervisor 7 gives "supervisor_7"
      // followed by the code file extension.
      tab_body = component(
          CodeEditor,
          CodeEditorProps{code_text, on_edit_code, "supervisor_" + std::to_string(draft.id) + kCodeFileExtension,
                          kCodeLanguageLabel, kCodePrismLanguage, "// Write supervisor logic here...", test_panel});
      break;
    case SupervisorDetailsTab::Assignments:
      // The tab receives the resources themselves and not their current values. The supervisor's
      // tools are passed too, where the dialog's fleet tab passes none.
      tab_body =
          component(AgentAssignments, AgentAssignmentsProps{linked_agents, all_agents, draft.id, supervisor_tools});
      break;
  }

  std::vector<Element> side;
  // The second card uses the derived state, not the raw signal, so unsaved edits show up here as
  // well. An absent model reads "Default runtime".
  const SidePanelCardProps side_rows[] = {
      {"Delegation Readout",
       fmt::format("`{}` is this supervisor's execution lane.", draft.domain),
       {"Requests in this domain should reach this supervisor before tools fire.",
        "Linked agents decide what tools and domain behavior are reachable at runtime.",
        "Use direct output only when you want this supervisor to bypass the final synthesis layer."}},
      {"Workbench Status",
       upper_state(derived.sync_state),
       {derived.status_text, draft.model ? "Model: " + *draft.model : std::string("Default runtime")}},
  };
  for (const auto& row : side_rows) side.push_back(component(SidePanelCard, row));

  // The vectors of elements are moved into the tree, so they must not be used after this
  // statement. Close sets the selection to empty, which drops the draft with its undeployed edits;
  // the next render takes the empty-state return above.
  return div(
      cls("pb-8 max-w-[80rem] mx-auto flex flex-col gap-6"), test_id("supervisor-details"),
      component(SupervisorHeroCard,
                SupervisorHeroCardProps{derived.status_text, derived.sync_state, selected_supervisor, model_options,
                                        agent_options, linked_count, tool_count}),
      div(cls("grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-4 gap-4"), std::move(metrics)),
      div(cls("grid grid-cols-1 xl:grid-cols-[minmax(0,1fr)_280px] gap-6 items-start"),
          div(cls("flex flex-col gap-4 min-w-0"),
              div(cls("flex gap-1 p-1 bg-white rounded-xl border border-slate-100 shadow-soft"),
                  std::move(tab_buttons)),
              div(cls("min-h-[400px]"), std::move(tab_body))),
          div(cls("flex flex-col gap-4 xl:sticky xl:top-0"), std::move(side))),
      div(cls("flex items-center justify-between gap-4 bg-white rounded-2xl border border-slate-100 px-5 py-4 "
              "shadow-soft"),
          div(cls("flex items-center gap-2"), material_icon("verified", 18, "text-brand-blue"),
              span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-500"),
                   "Delegation control plane active")),
          div(cls("flex items-center gap-3"),
              button(type("button"), test_id("supervisor-details-close"),
                     cls("px-4 py-2.5 rounded-xl bg-slate-100 text-sm font-bold text-slate-600 hover:bg-slate-200"),
                     on_click([selected_supervisor] { selected_supervisor.set(std::nullopt); }), "Close"),
              button(type("button"), test_id("supervisor-deploy"),
                     cls("flex items-center gap-2 px-5 py-2.5 rounded-xl bg-brand-blue text-white text-sm font-bold "
                         "shadow-md shadow-blue-100 hover:bg-blue-700"),
                     on_click(on_deploy_supervisor), material_icon("save", 16), "Save & Deploy Node"))));
}

}  // namespace kestrune::screens::supervisors
