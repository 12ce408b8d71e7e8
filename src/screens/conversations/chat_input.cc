/*
 * Puts together the composer, the supervision strip below it with its approval box, and the panels
 * that show the chosen context. The strip draws from one resource loaded from the database.
 * Changing the mode, approving and rejecting each run a database job in a spawned task and then
 * restart that resource, so the strip shows what is stored and not what was clicked. An effect in
 * ChatInput also restarts it while a reply is pending and once when the reply ends, which is how
 * an approval request raised during the reply comes into view.
 */
#include "screens/conversations/chat_input.h"

#include "screens/conversations/artifacts/artifact_workspace.h"

#include "backend/settings.h"
#include "core/clock.h"
#include "core/text.h"
#include "db/async.h"
#include "screens/conversations/chat_composer.h"
#include "screens/conversations/supervision_rules.h"
#include "screens/status_parts/computer_approval.h"
#include "tools/desktop/computer_gate.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <memory>
#include <utility>
#include <vector>

namespace kestrune::screens::conversations {
namespace {

using Supervision = backend::ComputerSupervision;
using SupervisionResource = ui::Resource<Supervision>;

// Parameters are taken by value, here and in the tasks below, because a coroutine goes on after
// the handler that started it has returned.
ui::Task<void> save_supervision_mode_task(db::Database db, std::string mode, SupervisionResource supervision) {
  auto job = [mode](db::Connection& c) {
    return backend::set_setting(c, backend::setting::kComputerSupervisionMode, mode);
  };
  // The restart must wait for the write, or the reload could still read the old mode. It runs
  // whatever the write returned, so the strip comes back to the stored value.
  co_await db::run(db, std::move(job));
  supervision.restart();
}

// Passes on the tool and action that were on screen when the button was pressed, instead of
// reading the pending ones again, so the approval names what the user saw.
ui::Task<void> approve_pending_action_task(db::Database db, std::string tool, std::string action,
                                           SupervisionResource supervision) {
  auto job = [tool, action](db::Connection& c) {
    // The time is taken when the job runs, not at the click, so any wait for the database is not
    // counted into the approval.
    return tools::approve_pending_action(c, tool, action, Clock::system().wall_ms());
  };
  co_await db::run(db, std::move(job));
  supervision.restart();
}

ui::Task<void> reject_pending_action_task(db::Database db, SupervisionResource supervision) {
  auto job = [](db::Connection& c) {
    // The note depends on the clearing: when this returns false nothing is written, and an earlier
    // note stays in place.
    if (!backend::clear_computer_approval(c)) return;
    (void)backend::set_setting(c, backend::setting::kComputerSessionNote,
                               kRejectedNote);  // the strip reloads either way
  };
  co_await db::run(db, std::move(job));
  supervision.restart();
}

ui::Element mode_selector(std::string_view mode, const db::Database& db, const SupervisionResource& supervision) {
  using namespace ui;
  std::vector<Element> options;
  // An unknown mode gets a disabled entry of its own at the top. Without it no option would match
  // the current value, and the list could appear to show a mode that is not in force.
  if (!backend::find_supervision_mode(mode)) {
    // A value written elsewhere shows as what it is, and cannot be chosen back.
    options.push_back(option(value(Str(mode)), disabled(true), selected(true), Str(mode)));
  }
  for (const auto& m : backend::kSupervisionModes) {
    options.push_back(option(value(Str(m.value)), selected(m.value == mode), Str(m.chat_label)));
  }
  return select(
      cls("rounded-lg border border-slate-200 bg-white px-2 py-0 text-xs text-slate-700"), test_id("supervision-mode"),
      std::move(options), value(Str(mode)), on_change([db, supervision](Event& e) {
        // The new value is copied out of the event here, since the event does not last until the
        // task runs.
        ui::spawn([db, supervision, mode = e.value] { return save_supervision_mode_task(db, mode, supervision); });
      }));
}

// The close button only empties the workspace signal. That takes the item out of the context and
// makes no change in the database.
ui::Element active_work_item(const WorkspaceState& ws) {
  using namespace ui;
  const auto& item = ws.workspace_work_item();
  if (!item) return Element();
  auto wi = ws.workspace_work_item;
  return div(cls("mt-3 flex items-start gap-3 rounded-2xl border border-violet-200 bg-violet-50/70 px-4 py-3"),
             test_id("active-work-item"),
             div(cls("flex min-w-0 flex-1 flex-col gap-1"),
                 span(cls("text-[10px] font-black uppercase tracking-widest text-violet-600"), "Active Work Item"),
                 span(cls("break-words text-sm font-bold text-slate-800"), Str(item->title)),
                 span(cls("line-clamp-2 text-xs text-slate-500"), Str(item->prompt))),
             button(cls("rounded-lg p-1 text-violet-500 hover:bg-violet-100"), test_id("clear-work-item"),
                    on_click([wi] { wi.set(std::nullopt); }), material_icon("close", 16)));
}

}  // namespace

// A failed read ends as a default Supervision, so the strip has values to draw and needs no error
// branch.
ui::Task<Supervision> load_supervision_state(db::Database db) {
  auto job = [](db::Connection& c) {
    // An unreadable store reads as the seeded defaults: the gate itself refuses then.
    auto stored = backend::read_computer_supervision(c);
    return stored ? std::move(*stored) : Supervision{};
  };
  co_return co_await db::run(db, std::move(job));
}

ui::Element ChatContextPanels(const ChatContextPanelsProps& props) {
  using namespace ui;
  const auto& ws = props.ws;
  // Both parts draw nothing when their own choice is empty; this test also drops the padded
  // wrapper when neither has anything to show.
  if (!ws.workspace_work_item() && ws.selected_artifacts().empty()) return Element();
  return div(cls("mx-auto w-full max-w-4xl px-6"), test_id("chat-context-panels"), active_work_item(ws),
             component(ArtifactWorkspaceSurface, ArtifactWorkspaceSurfaceProps{ws}));
}

ui::Element ChatInput(const ChatInputProps& props) {
  using namespace ui;
  const auto& ws = props.ws;
  const db::Database db = ws.database;
  auto supervision = use_resource([db] { return load_supervision_state(db); });

  // While a reply is pending every refresh reloads the strip, and the end of
  // the reply reloads it once more.
  auto was_generating = use_ref<bool>(false);
  // Held in refs, not signals, because the effect below writes both values, and writing a signal
  // it also reads would set it off again.
  auto seen_tick = use_ref<uint64_t>(0);
  use_effect([ws, supervision, was_generating, seen_tick] {
    // Both signals are read before any condition, so the effect depends on both however the tests
    // below turn out.
    const uint64_t tick = ws.refresh_tick();
    const bool generating = ws.is_generating();
    const bool ticked = tick != *seen_tick;
    const bool ended = *was_generating && !generating;
    *seen_tick = tick;
    *was_generating = generating;
    // A tick going from 4 to 5 during a reply reloads; 5 to 6 while idle does not. A reply that
    // ends reloads even if the tick stood still, which picks up changes made after the last tick.
    if ((ticked && generating) || ended) supervision.restart();
  });

  const Supervision& shown = supervision.value_or_empty();
  // The clock is read at each render, so the time left and any refusal are those of the latest
  // redraw.
  const ApprovalView gate_view = approval_view(shown, Clock::system().wall_ms());
  const bool waiting = shown.approval_state == "pending";
  // The pill needs only the pending state, while the box also needs an action to show: a pending
  // approval with blank action text gives the pill without the box or its buttons.
  const bool show_box = waiting && !is_blank(shown.pending_action);

  const std::string status =
      chat_status_text({ws.workspace_work_item().has_value(), ws.selected_artifacts().size(), shown.mode_or_default(),
                        ws.is_generating(), ws.selected_conversation_id().has_value()});

  Element approval;
  if (show_box) {
    // Copies the tool and action, because shown refers to data that a restart of the resource may
    // replace before the click or before the task runs.
    auto approve = [db, supervision, tool = shown.pending_tool, action = shown.pending_action] {
      ui::spawn([=] { return approve_pending_action_task(db, tool, action, supervision); });
    };
    auto reject = [db, supervision] { ui::spawn([=] { return reject_pending_action_task(db, supervision); }); };
    // Reject is offered whether or not the gate refuses, so a request that can no longer be
    // approved can still be cleared away.
    approval = div(
        cls("flex flex-wrap items-center gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2"),
        test_id("approval-box"), material_icon("fact_check", 16, "text-[#b45309]"),
        span(cls("max-h-24 overflow-y-auto whitespace-pre-wrap break-words text-amber-800"), test_id("pending-action"),
             Str(shown.pending_action)),
        gate_view.time_left.empty() ? Element()
                                    : span(cls("text-amber-700"), test_id("approval-countdown"), gate_view.time_left),
        // Approve is offered only where the gate would let the action run now.
        !gate_view.refusal.empty()
            ? span(cls("font-semibold text-red-600"), test_id("approve-refused"), gate_view.refusal)
            : button(cls("flex items-center gap-1 rounded-lg bg-emerald-600 px-2.5 py-1 font-semibold text-white "
                         "hover:bg-emerald-700"),
                     test_id("approve-action"), on_click(approve), material_icon("task_alt", 14), "Approve"),
        button(cls("flex items-center gap-1 rounded-lg border border-red-300 bg-white px-2.5 py-1 font-semibold "
                   "text-red-600 hover:bg-red-50"),
               test_id("reject-action"), on_click(reject), material_icon("cancel", 14, "text-[#dc2626]"), "Reject"));
  }

  // The approval box wraps in the same row as the mode and the session badge. With no box to show,
  // approval is still the empty Element and adds nothing to the row.
  return div(
      cls("shrink-0 bg-gradient-to-t from-[var(--workspace-bg,#f8fafc)] via-[var(--workspace-bg,#f8fafc)] "
          "to-transparent px-6 pb-3 pt-2"),
      test_id("chat-input"),
      div(cls("mx-auto w-full max-w-4xl"), component(ChatComposer, ChatComposerProps{ws, props.first_message}),
          div(cls("mt-2 flex flex-wrap items-center gap-2 text-xs text-slate-600"), test_id("supervision-row"),
              div(cls("flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-0.5"),
                  material_icon("policy", 16, "text-slate-500"), span(cls("font-bold"), "Mode"),
                  mode_selector(shown.mode_or_default(), db, supervision)),
              div(cls("flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-0.5"),
                  material_icon("verified_user", 16, "text-slate-500"),
                  span(test_id("session-badge"), session_badge_label(shown.session_state)),
                  waiting ? span(cls("rounded-full bg-amber-100 px-2 py-0.5 text-[10px] font-bold text-amber-700"),
                                 test_id("pending-pill"), "Pending approval")
                          : Element()),
              std::move(approval)),
          div(cls("mt-1.5 flex items-center justify-between gap-4 text-[11px] text-slate-400"),
              div(cls("flex items-center gap-1.5"), material_icon("radar", 14),
                  span(test_id("chat-status"), Str(status))),
              span("Enter to send • Shift+Enter for newline"))));
}

}  // namespace kestrune::screens::conversations
