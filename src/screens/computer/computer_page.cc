/*
 * Draws the page that supervises whole-computer sessions and turns its controls into setting saves
 * and session tasks. What it shows of a session comes from one settings resource: the stored map
 * becomes a supervision record, and the record and the current time become the views for session
 * and approval. Clicks and edits do not alter those values on the page; they start tasks that are
 * handed the resource, and the page follows what is loaded next. A poll restarts the same
 * resource, so changes made outside the page appear as well.
 */
#include "screens/computer/computer_page.h"

#include "backend/setting_keys.h"
#include "core/clock.h"
#include "screens/computer/computer_metric_card.h"
#include "screens/computer/operations.h"
#include "screens/computer/posture.h"
#include "screens/computer/session_state_badge.h"
#include "screens/status_parts/checklist_item.h"
#include "screens/status_parts/number_field.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <chrono>

namespace kestrune::screens::computer {

namespace {

using namespace ui;
using namespace std::chrono_literals;

// The wait between two reloads of the settings. Time-dependent texts such as the approval
// countdown are worked out during a render, so a longer interval can leave them stale for longer.
constexpr auto kPollInterval = 1s;

// One row describes one session button, and the drawing loop takes the rows in array order. A
// further button needs a row here and an operation that session_task handles.
struct SessionButton {
  const char* label;
  const char* test_id;
  const char* icon;
  const char* icon_colour;  // empty: the text colour
  const char* tone;
  SessionOperation op;
};
constexpr SessionButton kSessionButtons[] = {
    {"Observe", "session-observe", "visibility", "", "bg-slate-900 text-white hover:bg-slate-800",
     SessionOperation::kObserve},
    {"Start Approval Session", "session-approval", "fact_check", "", "bg-blue-600 text-white hover:bg-blue-700",
     SessionOperation::kApprovalSession},
    {"Start Trusted Session", "session-trusted", "verified_user", "", "bg-emerald-600 text-white hover:bg-emerald-700",
     SessionOperation::kTrustedSession},
    {"Pause", "session-pause", "pause_circle", "#92400e",
     "border border-amber-200 bg-amber-50 text-amber-800 hover:bg-amber-100", SessionOperation::kPause},
    {"Emergency Stop", "session-emergency-stop", "emergency_home", "#dc2626",
     "border border-red-200 bg-red-50 text-red-700 hover:bg-red-100", SessionOperation::kEmergencyStop},
    {"End Session", "session-end", "stop_circle", "",
     "border border-slate-200 bg-white text-slate-700 hover:bg-slate-50", SessionOperation::kEnd},
};

constexpr const char* kSafetyNotes[] = {
    "Observe first. Let Kestrune see and explain the next action before it gets a trusted session.",
    "Keep the allowlist narrow. Restrict the agent to specific apps or window titles.",
    "Treat emergency stop as the kill switch. If confidence drops or behavior looks wrong, stop the session "
    "immediately.",
    "Use the execution trace after every run. Broad desktop actions should always be auditable.",
};

// These class strings are shared by several blocks below, so a change here restyles each block
// that uses them.
constexpr const char* kCard = "rounded-3xl border border-slate-200 bg-white p-6 shadow-sm";
constexpr const char* kEyebrow = "text-[11px] font-bold uppercase tracking-widest text-blue-600";
constexpr const char* kFieldLabel = "text-sm font-semibold text-slate-800";
constexpr const char* kHelp = "text-xs text-slate-500";
// Used for the select, the number fields and the allowlist. The last appends its own classes,
// starting with a space to keep the names apart.
constexpr const char* kControl =
    "w-full rounded-xl border border-slate-200 bg-slate-50 px-3 py-2 text-sm text-slate-800 focus:border-blue-400 "
    "focus:outline-none";
constexpr const char* kSmallBox = "rounded-2xl border border-slate-200 bg-slate-50 p-3";
constexpr const char* kSmallCaption = "text-[10px] font-bold uppercase tracking-widest text-slate-400";

// The loop has no exit of its own; the task lasts as long as the hook that started it keeps it. It
// sleeps first because the resource has already begun its own first load.
Task<void> poll_settings(Settings settings) {
  for (;;) {
    co_await sleep_for(kPollInterval);
    settings.restart();
  }
}

// Builds the options in the page's order while taking value and label from the backend's table. A
// mode appears only if it is in both lists.
Element mode_select(const std::string& mode, std::function<void(Event&)> on_pick) {
  std::vector<Element> options;
  bool known = false;
  for (const backend::SupervisionMode m : kPageModeOrder) {
    for (const auto& o : backend::kSupervisionModes) {
      if (o.mode != m) continue;
      // Once a match is found the flag stays set, whatever the later options compare to.
      known = known || mode == o.value;
      options.push_back(option(value(Str(o.value)), selected(mode == o.value), Str(o.page_label)));
    }
  }
  // A stored value without an option gets a disabled entry of its own, selected and placed first.
  // Otherwise the browser would show the first real mode as if it were in force. The entry keeps
  // the stored text as its value and cannot be picked again.
  if (!known) options.insert(options.begin(), option(value(Str(mode)), selected(true), disabled(true), "Unknown mode"));
  return select(cls(kControl), test_id("supervision-mode"), std::move(options), on_change(std::move(on_pick)));
}

Element field(const char* label_text, Element control, std::string_view help) {
  return div(cls("flex flex-col gap-2"), label(cls(kFieldLabel), label_text), std::move(control),
             p(cls(kHelp), std::string(help)));
}

// Looks for the supervisor whose domain is "computer". A list that is not there and a list without
// such a record both lead to the notice.
Element operator_stack(const std::optional<std::vector<backend::SupervisorRecord>>& supervisors) {
  // Points into the caller's list, so it is good for this call alone. The first match wins.
  const backend::SupervisorRecord* computer = nullptr;
  if (supervisors) {
    for (const auto& s : *supervisors) {
      if (s.domain == "computer") {
        computer = &s;
        break;
      }
    }
  }
  if (!computer) {
    return div(cls("rounded-2xl border border-dashed border-slate-300 p-4 text-sm text-slate-500"),
               test_id("supervisor-missing"),
               "Computer Supervisor has not been seeded yet. Restart the app once to let Kestrune ensure the new "
               "supervisor is present.");
  }
  // The optional columns have fallbacks: without a description the line is empty, and without a
  // model it reads "Model: default runtime".
  return div(
      cls("rounded-2xl border border-slate-200 bg-slate-50 p-4"), test_id("computer-supervisor"),
      div(cls("flex items-center justify-between gap-2"), h4(cls("text-sm font-bold text-slate-900"), computer->name),
          span(cls("rounded-full bg-blue-50 px-2 py-0.5 text-[10px] font-bold uppercase tracking-widest "
                   "text-blue-700"),
               "computer")),
      p(cls("mt-2 text-xs text-slate-600"), computer->description.value_or("")),
      p(cls("mt-2 text-xs text-slate-500"), test_id("supervisor-model"),
        "Model: " + computer->model.value_or("default runtime")),
      p(cls("text-xs text-slate-500"), test_id("supervisor-bypass"),
        std::string("Bypass synthesizer: ") + (computer->bypass_synthesizer ? "enabled" : "disabled")));
}

}  // namespace

Element ComputerControl() {
  auto global = state::use_global_state();
  const db::Database db = global.peek().database;
  auto settings = use_resource([db] { return load_all_settings(db); });
  // Loaded apart from the settings. Neither the poll nor the Refresh button restarts this
  // resource, so the operator stack does not follow them.
  auto supervisors = use_resource([db] { return load_computer_supervisors(db); });
  // Written by the approve and reject tasks, which both receive it, and shown in the box of the
  // waiting action.
  auto message = use_signal<std::string>();
  // The hook owns the polling task, which ties the poll to this page. Spawning it by hand on each
  // render would pile up loops.
  use_future([settings] { return poll_settings(settings); });

  // Takes a setting key and returns a handler that saves the text it is given under that key. The
  // key is held as a view, so it must outlive the handler; the constants passed below do.
  auto save = [db, settings](std::string_view key) {
    return [db, settings, key](std::string text) { spawn_setting_save(db, key, std::move(text), settings); };
  };
  auto commit_max_actions = use_callback<void(std::string)>(save(backend::setting::kComputerSupervisionMaxActions));
  auto commit_timeout = use_callback<void(std::string)>(save(backend::setting::kComputerSupervisionSessionTimeoutMs));

  // Before the first load this is an empty map, so everything derived from it has to cope with
  // missing keys.
  const SettingsMap& stored = settings.value_or_empty();
  const ComputerSupervision v = backend::computer_supervision_from(stored);
  // The clock is read once per render and passed on, so the gate outlook and the approval
  // countdown speak of the same moment.
  const int64_t now_ms = Clock::system().wall_ms();
  // The outlook comes from the tools' side and feeds both views, so the page does not work out its
  // own idea of what the gate would allow.
  const tools::DesktopGateOutlook outlook = tools::desktop_gate_outlook(v, now_ms);
  const SessionView session = session_view(v, outlook);
  const ApprovalView approval = approval_view(v, outlook, now_ms);
  // Counts the parsed entries, while the text area below shows the raw text. The two can differ in
  // number from the lines typed.
  const std::size_t allowlist_entries = v.allowlist.size();
  const std::string shown_pending = pending_text(v.approval_state, v.pending_tool);

  // Console.
  std::vector<Element> checklist;
  // The first three flags follow the settings and the fourth is fixed. With mode
  // "approval_required", two allowlist entries and a pending action, the flags are true, true,
  // false, true. The third is true in every approval state other than "pending", so also when
  // nothing has been asked yet.
  const ChecklistItemProps checks[] = {
      build_checklist_props("Use approval mode first", v.mode == "approval_required",
                            "Start with explicit approvals until the task pattern is predictable."),
      build_checklist_props("Keep an allowlist", allowlist_entries >= 1,
                            "Restrict computer actions to specific apps or windows."),
      build_checklist_props("Review pending action", v.approval_state != "pending",
                            "Never approve blindly; inspect the exact action summary first."),
      build_checklist_props("Know the kill switch", true,
                            "Emergency Stop should always remain the fallback if behavior drifts."),
  };
  for (const auto& c : checks) checklist.push_back(component(OperatorChecklistItem, c));

  // Built from the same record as the controls further down, so the state, the approval and the
  // description agree between the cards within a render.
  Element console = div(
      cls("grid gap-6 lg:grid-cols-[minmax(0,1fr)_300px]"),
      div(cls(kCard), test_id("supervision-console"),
          div(cls("flex items-start justify-between gap-4"),
              div(p(cls(kEyebrow), "Desktop Supervision Console"),
                  h2(cls("mt-2 text-2xl font-black text-slate-900"),
                     "Control whole-computer sessions with a clear operating posture."),
                  p(cls("mt-2 text-sm text-slate-600"), test_id("console-description"), session.description)),
              div(cls("w-56 shrink-0 rounded-2xl border border-slate-200 bg-slate-50 px-4 py-3"),
                  p(cls(kSmallCaption), "Next Step"),
                  p(cls("mt-1 text-sm font-semibold text-slate-800"), test_id("next-step"), session.next_step))),
          div(cls("mt-6 grid gap-3 md:grid-cols-3"),
              component(ComputerMetricCard, ComputerMetricCardProps{"Session State", display_form(v.session_state),
                                                                    "Current control posture", "toggle_on"}),
              component(ComputerMetricCard, ComputerMetricCardProps{"Pending Approval", display_form(v.approval_state),
                                                                    "Action gate status", "fact_check"}),
              component(ComputerMetricCard,
                        ComputerMetricCardProps{"Allowlist Entries", std::to_string(allowlist_entries),
                                                "Apps or window filters", "rule_folder"}))),
      div(cls(kCard), test_id("operator-checklist"), p(cls(kEyebrow), "Operator Checklist"),
          h3(cls("mt-2 text-lg font-bold text-slate-900"), "Before trusting takeover"),
          div(cls("mt-4 flex flex-col gap-4"), std::move(checklist))));

  // Guardrails.
  Element guardrails = div(
      cls(kCard), test_id("session-guardrails"),
      div(cls("flex items-start justify-between gap-4"),
          div(h3(cls("text-lg font-bold text-slate-900"), "Session Guardrails"),
              p(cls(kHelp), "Choose how much autonomy Kestrune gets before touching the desktop.")),
          span(cls("rounded-full bg-slate-100 px-3 py-1 text-[10px] font-bold uppercase tracking-widest "
                   "text-slate-600"),
               "Policy Backed")),
      div(cls("mt-5 grid gap-5 md:grid-cols-2"),
          field("Supervision Mode",
                mode_select(v.mode,
                            [db, settings](Event& e) {
                              // The event carries the value of the picked option, which is the
                              // mode's stored form and not its label. The select itself is drawn
                              // from the stored mode, so it follows the settings once they are
                              // loaded again.
                              spawn_setting_save(db, backend::setting::kComputerSupervisionMode, e.value, settings);
                            }),
                "Start with approval mode until the operator surface is fully trusted."),
          field("Maximum Actions Per Session",
                component(NumberField,
                          NumberFieldProps{
                              "max-actions", v.max_actions, {1, 200, std::nullopt}, kControl, commit_max_actions}),
                "Prevents long runaway sessions on the desktop."),
          field(
              "Session Timeout (ms)",
              component(
                  NumberField,
                  NumberFieldProps{
                      "session-timeout", v.session_timeout_ms, {10000, std::nullopt, 10000}, kControl, commit_timeout}),
              "Automatic stop window for broad computer-control sessions."),
          field("Allowed Apps / Windows",
                textarea(cls(Str(std::string(kControl) + " min-h-[96px] font-mono")), rows(4), test_id("allowlist"),
                         placeholder("One app, title keyword, or process per line..."), value(Str(v.allowlist_text)),
                         on_input([db, settings](Event& e) {
                           // Runs on each input event and saves the whole text, not just the
                           // change, so a half-typed line is stored too. No button or loss of
                           // focus is needed.
                           spawn_setting_save(db, backend::setting::kComputerSupervisionAllowlist, e.value, settings);
                         })),
                kAllowlistHelp)));

  // Session controls.
  Element pending_region;
  // The text of the action decides which box is drawn, not the approval state. An empty text gives
  // the quiet box even if the state says otherwise, and only that box shows the last outcome. Both
  // carry the same test id.
  if (!v.pending_action.empty()) {
    // Read in this branch only, so a message left over from an earlier action stays out of sight
    // until another action waits.
    const std::string& changed = message.get();
    // Approve is offered only where the gate would let the action run now.
    Element approve =
        !approval.refusal.empty()
            ? Element()
            : button(cls("flex items-center gap-2 rounded-xl bg-blue-600 px-4 py-2 text-sm font-semibold text-white "
                         "hover:bg-blue-700"),
                     test_id("approve-action"),
                     on_click([db, settings, message, tool = v.pending_tool, action = v.pending_action] {
                       // The task gets the tool and action as they were drawn, not as they are
                       // stored at the click. The page can lag behind the store by a poll: if the
                       // waiting action was replaced in the meantime, these copies still say what
                       // the operator read and agreed to.
                       spawn([=] { return approve_computer_action_task(db, tool, action, settings, message); });
                     }),
                     material_icon("task_alt", 18), "Approve Next Action");
    // Approve and the refusal line exclude each other, since both depend on the same text: an
    // empty refusal draws the button, any other draws the reason. Reject is offered in both cases.
    // The action's text scrolls inside its own box, so a long one does not push the buttons away.
    pending_region =
        div(cls("min-h-[10rem] rounded-2xl border border-blue-200 bg-blue-50 p-4"), test_id("pending-region"),
            p(cls("text-[10px] font-bold uppercase tracking-widest text-blue-700"), "Pending Approval"),
            div(cls("mt-2 max-h-64 overflow-y-auto whitespace-pre-wrap break-words font-mono text-sm text-slate-800"),
                test_id("pending-action"), v.pending_action),
            approval.time_left.empty()
                ? Element()
                : p(cls("mt-2 text-xs font-semibold text-blue-700"), test_id("approval-countdown"), approval.time_left),
            approval.refusal.empty()
                ? Element()
                : p(cls("mt-2 text-xs font-semibold text-red-600"), test_id("approve-refused"), approval.refusal),
            changed.empty() ? Element()
                            : p(cls("mt-2 text-xs font-semibold text-amber-700"), test_id("pending-changed"), changed),
            div(cls("mt-3 flex flex-wrap gap-2"), std::move(approve),
                button(cls("flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm "
                           "font-semibold text-slate-700 hover:bg-slate-50"),
                       test_id("reject-action"), on_click([db, settings, message] {
                         // Unlike approve, reject is given no tool or action, so it does not
                         // depend on what this render showed.
                         spawn([=] { return reject_computer_action_task(db, settings, message); });
                       }),
                       material_icon("cancel", 18), "Reject Pending Action")));
  } else {
    // As tall as a waiting action's box, so the session buttons under it keep their place.
    pending_region = div(
        cls("min-h-[10rem] rounded-2xl border border-dashed border-slate-300 p-4"), test_id("pending-region"),
        p(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Pending Approval"),
        p(cls("mt-2 text-sm text-slate-500"),
          "No action is waiting right now. Leave this page open when using approval mode so you can "
          "review the next step quickly."),
        approval.last_outcome.empty()
            ? Element()
            : p(cls("mt-2 text-sm font-semibold text-amber-700"), test_id("pending-outcome"), approval.last_outcome));
  }
  std::vector<Element> session_buttons;
  // All rows are drawn in any session state, with no test here of whether an operation applies
  // now. A refusal from the session view appears as a line in the controls card instead.
  for (const auto& b : kSessionButtons) {
    Element icon = material_icon(b.icon, 18);
    // Tests the first character, so "" skips the wrapper and the icon keeps the button's text
    // colour. For Pause, "#92400e" gives a span with "color: #92400e" around the icon.
    if (*b.icon_colour) icon = span(style(Str(std::string("color: ") + b.icon_colour)), cls("flex"), std::move(icon));
    // The operation is copied into the handler, and the inner lambda copies it again together with
    // database and settings, because the task may still run after the click has returned.
    session_buttons.push_back(
        button(cls(Str(std::string("flex items-center gap-2 rounded-xl px-4 py-2 text-sm font-semibold ") + b.tone)),
               test_id(b.test_id),
               on_click([db, settings, op = b.op] { spawn([=] { return session_task(db, op, settings); }); }),
               std::move(icon), b.label));
  }
  // Takes over the pending box and the buttons by move, so neither can be used after this. The
  // pending box sits above the buttons, which is why its two forms share a minimum height: a
  // button should not shift under the pointer when an action arrives or goes.
  Element controls = div(
      cls(kCard), test_id("session-controls"), h3(cls("text-lg font-bold text-slate-900"), "Session Controls"),
      p(cls(kHelp),
        "These controls manage the operator state. The actual desktop actions should still remain approval-aware and "
        "fully traced."),
      div(cls("mt-5 flex flex-col gap-4"),
          div(cls("rounded-2xl border border-slate-200 bg-slate-50 p-4"), test_id("current-session"),
              p(cls(kSmallCaption), "Current Session"),
              p(cls("mt-1 text-2xl font-black text-slate-900"), test_id("session-label"), session.label),
              p(cls("mt-1 min-h-[2.5rem] text-sm text-slate-600"), test_id("session-description"), session.description),
              // The line a refusal takes is kept while there is none.
              div(cls("mt-2 min-h-[1.25rem]"),
                  session.refusal.empty()
                      ? Element()
                      : p(cls("text-sm font-semibold text-red-600"), test_id("session-refusal"), session.refusal))),
          div(cls("grid gap-3 md:grid-cols-3"),
              div(cls(kSmallBox), p(cls(kSmallCaption), "Actions Used"),
                  p(cls("mt-1 text-lg font-black text-slate-900"), test_id("actions-used"), v.action_count)),
              div(cls(kSmallBox), p(cls(kSmallCaption), "Pending Approval"),
                  p(cls("mt-1 text-sm font-semibold text-slate-800 break-words"), test_id("pending-text"),
                    shown_pending)),
              div(cls(kSmallBox), p(cls(kSmallCaption), "Mode"),
                  p(cls("mt-1 text-sm font-semibold text-slate-800 capitalize"), test_id("mode-display"),
                    display_form(v.mode)))),
          std::move(pending_region), div(cls("flex flex-wrap gap-2"), std::move(session_buttons))));

  // The notes are fixed text and depend on no setting.
  std::vector<Element> notes;
  for (const char* note : kSafetyNotes) notes.push_back(li(cls("text-sm text-slate-600"), note));

  // Joins the parts built above, moving each one in, so each can be placed once. The Refresh
  // button restarts the same resource as the poll and merely saves the wait for the next round.
  // The supervisors are passed on unresolved, and operator_stack deals with a list that has not
  // arrived.
  return div(
      cls("flex-1 overflow-y-auto"), test_id("computer-screen"),
      div(cls("mx-auto flex max-w-6xl flex-col gap-8 p-8"),
          div(cls("flex items-start justify-between gap-6"),
              div(p(cls(kEyebrow), "Computer Supervision"),
                  h1(cls("mt-2 text-3xl font-black text-slate-900"), "Supervise a whole-computer session safely."),
                  p(cls("mt-2 max-w-3xl text-sm text-slate-500"),
                    "This control surface lets Kestrune operate at the computer level with explicit guardrails. "
                    "Start in observation or approval mode, cap actions, restrict allowed apps, and keep the full run "
                    "trace attached.")),
              div(cls("flex shrink-0 items-center gap-3"),
                  component(SessionStateBadge, SessionStateBadgeProps{v.session_state}),
                  button(cls("flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm "
                             "font-semibold text-slate-700 shadow-sm hover:bg-slate-50"),
                         test_id("refresh-computer"), on_click([settings] { settings.restart(); }),
                         material_icon("refresh", 18), "Refresh"))),
          std::move(console),
          div(cls("grid gap-6 lg:grid-cols-[minmax(0,1fr)_340px]"),
              div(cls("flex flex-col gap-6"), std::move(guardrails), std::move(controls)),
              div(cls("flex flex-col gap-6"),
                  div(cls(kCard), test_id("operator-stack"),
                      h3(cls("text-lg font-bold text-slate-900"), "Operator Stack"),
                      div(cls("mt-4"), operator_stack(supervisors.value()))),
                  div(cls(kCard), h3(cls("text-lg font-bold text-slate-900"), "Safety Notes"),
                      ul(cls("mt-4 flex list-disc flex-col gap-3 pl-5"), std::move(notes)))))));
}

}  // namespace kestrune::screens::computer
