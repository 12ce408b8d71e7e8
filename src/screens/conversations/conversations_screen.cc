/*
 * Conversations fills one WorkspaceState, a bundle of signals and loaders, and hands copies of it
 * to the effects and to the parts of the screen. Picking a conversation changes one signal; the
 * loaders that read it fetch messages, runs, artifacts and work items, and the chosen run in turn
 * decides which events load. Effects clear what belonged to the previous conversation, turn a
 * picked artifact or work item into a tab, and keep the run and tab selections in step with their
 * lists. A polling loop restarts the workspace loaders, but not those of the conversations and
 * messages.
 */
#include "screens/conversations/conversations_screen.h"

#include <algorithm>

#include "core/offload.h"
#include "platform/file_services.h"
#include "screens/conversations/chat_input.h"
#include "screens/conversations/conversation_sidebar.h"
#include "screens/conversations/header_summary.h"
#include "screens/conversations/loaders.h"
#include "screens/conversations/messages/message_bubble.h"
#include "screens/conversations/messages/message_window.h"
#include "screens/conversations/screen_chips.h"
#include "screens/conversations/work_panels/registry_panel.h"
#include "screens/conversations/work_panels/session_deck.h"
#include "screens/conversations/work_panels/workboard.h"
#include "screens/conversations/work_panels/workspace_loaders.h"
#include "screens/execution_trace/execution_trace_panel.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::screens::conversations {
namespace {

// The same id is written out inside kScrollScript, which cannot use this constant. Change both
// together, or the script finds no element and returns without scrolling.
constexpr std::string_view kScrollContainer = "chat-scroll-container";
constexpr auto kScrollDelay = std::chrono::milliseconds(100);

// Polls for changes made elsewhere; runs as the screen's refresh cadence, so
// that a reload on the screen's own events starts it over from there.
ui::Task<void> workspace_refresh_loop(WorkspaceState ws, ui::Resource<void> registry_status_loader) {
  for (;;) {
    // The interval is chosen before each sleep, so a reply that starts during an idle sleep does
    // not shorten that sleep; the shorter interval applies from the next round unless the loop is
    // started over.
    co_await ui::sleep_for(ws.is_generating.peek() ? kRefreshWhileGenerating : kRefreshIdle);
    ws.runs_loader.restart();
    ws.events_loader.restart();
    ws.artifacts_loader.restart();
    ws.work_items_loader.restart();
    ws.work_item_events_loader.restart();
    registry_status_loader.restart();
    // Uses peek to count up from the current value, so the loop itself does not depend on the
    // signal it writes.
    ws.refresh_tick.set(ws.refresh_tick.peek() + 1);
  }
}

template <class T>
const std::vector<T>& or_none(const std::optional<std::vector<T>>& list) {
  // One shared empty vector per element type lets the function return a reference in both cases.
  // The reference otherwise points into the argument, so pass an optional that outlives its use,
  // such as a signal's value, and not a temporary.
  static const std::vector<T> kNone;
  return list ? *list : kNone;
}

constexpr std::string_view kTraceTitle = "Conversation Trace";
constexpr std::string_view kTraceDescription =
    "Inspect the planner, supervisor, tool, and synthesis events behind this conversation.";
constexpr std::string_view kTraceEmptyTitle = "No runs yet";
constexpr std::string_view kTraceEmptyDescription =
    "Send a message and Kestrune will capture execution runs here so you can inspect what happened.";

// Brings the newest message into view: forced now and twice more while the
// page settles; later growth follows only a reader who is near the bottom.
constexpr std::string_view kScrollScript = R"JS((() => {
  const el = document.getElementById('chat-scroll-container');
  if (!el) return;
  const step = (force = false) => {
    // The welcome card of an empty conversation is read from its top.
    if (el.querySelector('[data-testid=empty-conversation]')) { el.scrollTo({ top: 0, behavior: 'instant' }); return; }
    const atBottom = el.scrollHeight - el.scrollTop - el.clientHeight < 150;
    if (force || atBottom) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  };
  step(true);
  setTimeout(() => step(true), 100);
  setTimeout(() => step(true), 300);
  // The list shrinks when panels open above the composer: a reader at the
  // newest message stays there.
  if (!el._kestruneKeepsBottom) {
    el._kestruneKeepsBottom = true;
    let fromBottom = 0;
    el.addEventListener('scroll', () => { fromBottom = el.scrollHeight - el.scrollTop - el.clientHeight; }, { passive: true });
    new ResizeObserver(() => {
      if (fromBottom < 150) el.scrollTo({ top: el.scrollHeight, behavior: 'instant' });
    }).observe(el);
  }
  if (!window._kestruneScrollObserver) {
    const observer = new MutationObserver(() => step());
    window._kestruneScrollObserver = observer;
    observer.observe(el, { childList: true, subtree: true });
  }
})())JS";

// Opening is a courtesy: a path that does not open is dropped quietly.
ui::Task<void> open_path_task(std::string path) {
  auto job = [path = std::move(path)](const std::atomic<bool>&) { (void)platform::open_path(path); };
  co_await offload(std::move(job));
}

ui::Task<void> scroll_chat_to_bottom() {
  // Gives the update that triggered the scroll time to reach the page before the script measures
  // it. With the script's own timers, the forced steps come about 100, 200 and 400 ms after the
  // task starts.
  co_await ui::sleep_for(kScrollDelay);
  ui::eval(std::string(kScrollScript));
}

// Opens (or re-activates) the session's tab; the list is released before the key is set.
void open_session(const WorkspaceState& ws, const WorkspaceSelection& selection) {
  std::string key;
  // The key may only be set once the list holds the matching tab: the effect that checks the
  // active key replaces one that names no open tab with the first tab's key.
  ws.open_sessions.with_mut([&](auto& open) { key = push_workspace_selection(open, selection); });
  ws.active_session_key.set(key);
}

// The messages shown: the loader's list (the local list before it has one)...
const std::vector<backend::MessageRecord>& loaded_messages(const WorkspaceState& ws) {
  // Both branches return a reference into state held by ws, so use it within the current render
  // and do not keep it for a handler or a task.
  const auto& loaded = ws.messages.value();
  return loaded ? *loaded : ws.message_list();
}

// ...then the running send's message while its conversation is selected.
const backend::MessageRecord* pending_message_shown(const WorkspaceState& ws,
                                                    const std::vector<backend::MessageRecord>& listed) {
  const auto& pending = ws.pending_user_message();
  // No selection compares as 0, so a pending message with conversation id 0 shows while nothing is
  // selected. A message sent in conversation 3 is hidden while 5 is selected and shows again on
  // return to 3, as long as it is still pending.
  if (!pending || pending->message.conversation_id != ws.selected_conversation_id().value_or(0)) return nullptr;
  if (stored_copy_listed(*pending, listed)) return nullptr;
  return &pending->message;
}

// The parts that read the polled lists are components of their own, so a
// refresh that brings a new event or work item renders them and not the
// message list.
struct ChatHeaderProps {
  WorkspaceState ws;
  std::vector<backend::ConversationSummary> conversations;
  ui::Signal<bool> side_open;  // the side column, where the window is too narrow to show it beside the chat
  bool operator==(const ChatHeaderProps&) const = default;
};

ui::Element ChatHeader(const ChatHeaderProps& props) {
  using namespace ui;
  const WorkspaceState& ws = props.ws;
  const auto& conversations = props.conversations;
  const auto& selected = ws.selected_conversation_id();
  const auto& runs = or_none(ws.runs());
  const auto& events = or_none(ws.events());
  // Points into the runs list. The chip, the failure notice and its heading all use this one
  // pointer, so they describe the same run.
  const backend::ExecutionRunRecord* shown_run = header_run(runs, ws.selected_trace_run_id());
  const DecisionSummary decision = decision_summary(events);
  const ChipLook run = run_chip(shown_run);

  std::vector<Element> chips;
  // The route and personality chips appear only when the events yield a label, while the run chip
  // is added in every case, so the row is never empty.
  if (decision.route_label) {
    chips.push_back(component(ChatScreenChip, ChatScreenChipProps{"blue", *decision.route_label}));
  }
  if (decision.personality_label) {
    chips.push_back(component(ChatScreenChip, ChatScreenChipProps{"violet", *decision.personality_label}));
  }
  chips.push_back(component(ChatScreenChip, ChatScreenChipProps{run.tone, run.label}));

  Element notice;
  // Without a failure text, notice stays an empty Element and the header ends after its title
  // block.
  if (auto text = failed_run_notice(shown_run)) {
    // A long error scrolls in its box: the chat below keeps its room.
    notice =
        div(cls("mx-auto mt-2 flex w-full max-w-4xl items-start gap-3 rounded-2xl border border-red-200 "
                "bg-red-50 px-4 py-2"),
            test_id("failed-run-notice"),
            span(cls("flex size-5 shrink-0 items-center justify-center rounded-full bg-red-500 text-[11px] "
                     "font-black text-white"),
                 "!"),
            // The message goes under its caption where the row cannot hold both.
            div(cls("flex min-w-0 flex-1 flex-wrap items-baseline gap-x-3 gap-y-0.5"),
                span(cls("shrink-0 text-[10px] font-black uppercase tracking-widest text-red-600"),
                     Str(failed_run_heading(runs, shown_run))),
                span(cls("max-h-12 min-w-0 flex-[1_1_16rem] overflow-y-auto whitespace-pre-wrap break-words text-xs "
                         "text-red-700"),
                     Str(*text))));
  }

  // The title has the row to itself; the chips share the description's line
  // and go under it when both do not fit.
  return div(
      cls("shrink-0 border-b border-slate-200 bg-white/80 px-6 py-3 backdrop-blur"), test_id("chat-header"),
      div(cls("mx-auto flex w-full max-w-4xl flex-col gap-1"), test_id("header-text"),
          span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), test_id("header-label"),
               Str(header_label(selected))),
          h1(cls("truncate text-xl font-bold text-slate-900"), test_id("header-title"),
             Str(header_title(selected, conversations))),
          div(cls("flex flex-wrap items-center justify-between gap-x-3 gap-y-1"),
              p(cls("min-w-0 text-xs text-slate-500"), test_id("header-description"),
                Str(header_description(decision, selected))),
              div(cls("flex max-w-full flex-wrap items-center gap-2"), test_id("header-chips"), std::move(chips),
                  button(cls(Str(std::string("flex size-7 items-center justify-center rounded-lg border xl:hidden ") +
                                 (props.side_open() ? "border-blue-200 bg-blue-50 text-blue-600"
                                                    : "border-slate-200 bg-white text-slate-500 hover:bg-slate-50"))),
                         test_id("side-column-toggle"), title("Runtime, artifacts, workboard and trace"),
                         on_click([open = props.side_open] { open.set(!open.peek()); }),
                         material_icon("view_sidebar", 18))))),
      std::move(notice));
}

struct SessionStripProps {
  WorkspaceState ws;
  OpenPathAction open_folder;
  bool operator==(const SessionStripProps&) const = default;
};

ui::Element SessionStrip(const SessionStripProps& props) {
  using namespace ui;
  const WorkspaceState& ws = props.ws;
  const auto& sessions = ws.open_sessions();
  // An empty Element rather than an empty box, so that no border or padding shows above the
  // composer while no tab is open.
  if (sessions.empty()) return Element();
  return div(
      cls("border-b border-slate-200 bg-white/60 px-6 py-2.5"), test_id("session-strip"),
      div(cls("mx-auto w-full max-w-4xl"),
          component(WorkspaceSessionDeck, WorkspaceSessionDeckProps{sessions, or_none(ws.artifacts()),
                                                                    or_none(ws.work_items()), ws, props.open_folder})));
}

struct SideColumnProps {
  WorkspaceState ws;
  ui::Signal<bool> side_open;  // shown over the chat's right side below the width that holds both
  ui::Signal<std::optional<backend::RuntimeRegistryStatus>> registry_status;
  OpenPathAction open_path;
  bool operator==(const SideColumnProps&) const = default;
};

ui::Element SideColumn(const SideColumnProps& props) {
  using namespace ui;
  const WorkspaceState& ws = props.ws;
  // The optionals are kept as they are, beside the or_none lists, because the trace panel needs
  // both: an empty list with has_value() true means there is nothing to show, while nullopt means
  // the first load has not delivered yet.
  const auto& runs_value = ws.runs();
  const auto& events_value = ws.events();
  const auto& artifacts = or_none(ws.artifacts());
  Element trace = component(execution_trace::ExecutionTracePanel,
                            execution_trace::ExecutionTracePanelProps{
                                std::string(kTraceTitle), std::string(kTraceDescription), std::string(kTraceEmptyTitle),
                                std::string(kTraceEmptyDescription), or_none(runs_value), or_none(events_value),
                                ws.selected_trace_run_id, !runs_value.has_value(), !events_value.has_value()});
  // The one scroll area of the column: its panels show their first rows and grow on request.
  const bool open = props.side_open();
  // Drawn only for the overlay form. From the xl width on, the column stands beside the chat
  // whatever side_open says, and the xl:hidden class drops the button there too.
  Element close;
  if (open) {
    close = div(cls("sticky top-0 z-10 flex justify-end bg-slate-50/90 px-3 pt-3 xl:hidden"),
                button(cls("flex size-8 items-center justify-center rounded-lg border border-slate-200 bg-white "
                           "text-slate-500 hover:bg-slate-100"),
                       test_id("side-column-close"), title("Close"),
                       on_click([side_open = props.side_open] { side_open.set(false); }), material_icon("close", 18)));
  }
  // Both class sets end in the same visible column at xl. Below it, open lays the column over the
  // chat and closed hides it, so the panels are built either way and a change to the xl layout has
  // to be made in both strings.
  return div(cls(open ? Str("absolute inset-y-0 right-0 z-30 flex w-[380px] max-w-full min-h-0 flex-col "
                            "overflow-y-auto border-l border-slate-200 bg-slate-50 shadow-2xl xl:static "
                            "xl:w-auto xl:bg-white/40 xl:shadow-none")
                      : Str("hidden min-h-0 flex-col overflow-y-auto border-l border-slate-200 bg-white/40 "
                            "xl:flex")),
             test_id("side-column"), std::move(close),
             component(RuntimeRegistryPanel, RuntimeRegistryPanelProps{props.registry_status()}),
             recent_artifacts_slot(ws, artifacts, props.open_path),
             component(WorkboardPanel, WorkboardPanelProps{or_none(ws.work_items()), ws}),
             div(cls("p-4"), std::move(trace)));
}

}  // namespace

ui::Element Conversations() {
  using namespace ui;
  const auto global = state::use_global_state();
  const db::Database db = global.peek().database;

  WorkspaceState ws(db);
  ws.llm_client = global.peek().llm_client;
  ws.conversations = use_resource([db] { return load_conversations(db); });
  const auto& conversations = ws.conversations.value_or_empty();
  // Starts on the first conversation of the list present at that moment, or on none when it is
  // empty. No effect below moves the selection when a later list arrives; a click in the sidebar
  // does.
  ws.selected_conversation_id = use_signal<std::optional<int64_t>>([&] {
    return conversations.empty() ? std::optional<int64_t>() : std::optional<int64_t>(conversations.front().id);
  });
  // The selection is read inside the closure, not captured as a value, which ties the loader to
  // the signal: picking another conversation loads its messages without an explicit restart.
  ws.messages = use_resource([db, sel = ws.selected_conversation_id] { return load_conversation_messages(db, sel()); });
  ws.message_list = use_signal<std::vector<backend::MessageRecord>>();
  auto remembered = use_signal<std::optional<int64_t>>();
  ws.selected_artifacts = use_signal<std::vector<backend::ArtifactRecord>>();
  ws.workspace_artifact = use_signal<std::optional<backend::ArtifactRecord>>();
  ws.workspace_work_item = use_signal<std::optional<backend::WorkItemRecord>>();
  ws.open_sessions = use_signal<std::vector<WorkspaceSelection>>();
  ws.active_session_key = use_signal<std::optional<std::string>>();

  ws.composer_prefill = use_signal<std::optional<std::string>>();
  ws.is_generating = use_signal<bool>(false);
  ws.work_item_run = use_signal<std::optional<RunningWorkItem>>();
  ws.pending_user_message = use_signal<std::optional<PendingUserMessage>>();
  ws.unstored_reply = use_signal<std::optional<UnstoredReply>>();
  ws.selected_trace_run_id = use_signal<std::optional<int64_t>>();
  // Loader and list are separate handles here and for the lists below: the poll restarts the
  // loader, while the panels read the signal. The signal starts as nullopt, which the side column
  // passes on as still loading.
  ws.runs = use_signal<std::optional<std::vector<backend::ExecutionRunRecord>>>();
  ws.runs_loader = use_resource([db, sel = ws.selected_conversation_id, runs = ws.runs] {
    return keep_if_changed(load_execution_runs(db, sel()), runs);
  });
  ws.events = use_signal<std::optional<std::vector<backend::ExecutionEventRecord>>>();
  // Follows the run and not the conversation. After a switch, the runs load first, the run
  // selection is then adjusted, and only that change brings in the matching events.
  ws.events_loader = use_resource([db, run = ws.selected_trace_run_id, events = ws.events] {
    return keep_if_changed(load_trace_events(db, run()), events);
  });
  ws.artifacts = use_signal<std::optional<std::vector<backend::ArtifactRecord>>>();
  ws.artifacts_loader = use_resource([db, sel = ws.selected_conversation_id, list = ws.artifacts] {
    return keep_if_changed(load_artifacts(db, sel()), list);
  });
  ws.work_items = use_signal<std::optional<std::vector<backend::WorkItemRecord>>>();
  ws.work_items_loader = use_resource([db, sel = ws.selected_conversation_id, list = ws.work_items] {
    return keep_if_changed(load_work_items(db, sel()), list);
  });
  ws.work_item_events = use_signal<std::optional<std::vector<backend::WorkItemEventRecord>>>();
  // With no work item open, the loader is still called, with nullopt for the id, so the list goes
  // through the same path when the item is closed.
  ws.work_item_events_loader = use_resource([db, item = ws.workspace_work_item, list = ws.work_item_events] {
    const auto& open = item();
    return keep_if_changed(load_work_item_events(db, open ? std::optional<int64_t>(open->id) : std::nullopt), list);
  });
  auto registry_status = use_signal<std::optional<backend::RuntimeRegistryStatus>>();
  auto registry_status_loader =
      use_resource([db, status = registry_status] { return keep_if_changed(load_registry_status(db), status); });
  ws.refresh_tick = use_signal<uint64_t>(0);
  auto side_open = use_signal<bool>(false);

  // Effects capture the whole bundle, so they come once every handle exists.
  use_effect([ws, remembered] {  // reset_on_conversation_switch
    const auto& selected = ws.selected_conversation_id();
    const auto& before = remembered();
    // Setting remembered wakes this effect again, and the equality ends that second pass. Going
    // from 3 to 5 clears once and stores 5; going from 3 to no selection clears as well.
    if ((!selected && !before) || selected == before) return;
    remembered.set(selected);
    // Everything cleared from here on belongs to the conversation just left. The pending message
    // and the unstored reply are not reset: they carry their own conversation id and are filtered
    // when drawn, so they reappear when the user comes back.
    ws.message_list.set({});
    ws.selected_artifacts.set({});
    ws.workspace_artifact.set(std::nullopt);
    ws.workspace_work_item.set(std::nullopt);
    ws.open_sessions.set({});
    ws.active_session_key.set(std::nullopt);
  });
  use_effect([ws] {  // open_artifact_session
    // Clearing the signal also wakes this effect, but an empty value opens nothing, so the reset
    // on a conversation switch does not bring a tab back.
    if (const auto& artifact = ws.workspace_artifact()) open_session(ws, WorkspaceSelection::artifact(artifact->id));
  });
  use_effect([ws] {  // open_work_item_session
    if (const auto& item = ws.workspace_work_item()) open_session(ws, WorkspaceSelection::work_item(item->id));
  });
  use_effect([ws] {  // sync_active_session
    // Keeps the active key naming an open tab. With tabs A and B open and the key still on a
    // closed C, the key moves to A; with no tabs left it is cleared. The write wakes the effect
    // once more, and that pass finds the key and returns.
    const auto& open = ws.open_sessions();
    const auto& key = ws.active_session_key();
    if (open.empty()) {
      if (key) ws.active_session_key.set(std::nullopt);
      return;
    }
    for (const auto& s : open) {
      if (key && workspace_selection_key(s) == *key) return;
    }
    ws.active_session_key.set(workspace_selection_key(open.front()));
  });
  use_effect([ws] {  // sync_message_list, and the shown message gives way to its stored copy
    const auto& loaded = ws.messages.value();
    // While the loader has no value yet, the local list stays as it is, since loaded_messages
    // falls back to it in that time.
    if (!loaded) return;
    ws.message_list.set(*loaded);
    // Read with peek so that only a new message list runs this effect; setting or clearing the
    // pending message does not.
    const auto& pending = ws.pending_user_message.peek();
    if (pending && stored_copy_listed(*pending, *loaded)) ws.pending_user_message.set(std::nullopt);
  });

  // The selection follows a new run while it was on the newest one; a run the
  // user picked from further down stays picked.
  auto newest_seen = use_ref<std::optional<int64_t>>();
  use_effect([ws, newest_seen] {  // sync_run_selection
    const auto& listed = or_none(ws.runs());
    const std::optional<int64_t> newest = listed.empty() ? std::nullopt : std::optional<int64_t>(listed.front().id);
    // Stores the new head on every pass, an empty list included, and hands back the previous one.
    // With runs 9, 8 and 9 selected, the arrival of 10 moves the selection to 10; with 8 selected
    // it stays on 8. On the first list there is no previous head, so this step is skipped.
    const std::optional<int64_t> was = std::exchange(*newest_seen, newest);
    if (newest && was && newest != was && ws.selected_trace_run_id.peek() == was) {
      ws.selected_trace_run_id.set(newest);
    }
    // Comes after the move above so that it checks the id just set against the list, not the one
    // it replaced.
    apply_keep_valid_selection(or_none(ws.runs()), ws.selected_trace_run_id,
                               [](const backend::ExecutionRunRecord& r) { return r.id; });
  });
  // The closure copies ws before this handle is assigned, and so do the effects above, so none of
  // them may use ws.refresh_cadence through its own copy. The components below receive ws
  // afterwards and do have it.
  ws.refresh_cadence =
      use_resource([ws, registry_status_loader] { return workspace_refresh_loop(ws, registry_status_loader); });
  // The two discarded reads are what make the effect run again, once the messages change or a
  // reply starts or ends; removing them as unused would stop the automatic scrolling.
  use_effect([ws] {  // autoscroll_on_update
    (void)ws.messages.value();
    (void)ws.is_generating();
    // The script shows an empty conversation's welcome card from its top
    // instead: the list may have been scrolled down in another conversation.
    ui::spawn([] { return scroll_chat_to_bottom(); });
  });

  auto on_pick = use_callback<void(std::string)>(
      [prefill = ws.composer_prefill](std::string prompt) { prefill.set(std::move(prompt)); });
  auto on_copy = use_callback<void(std::string)>([](std::string text) { copy_text_to_clipboard(text); });
  // For the recent artifacts and the deck's panels alike.
  auto open_path_in_shell = use_callback<void(std::string)>(
      [](std::string path) { ui::spawn([path = std::move(path)] { return open_path_task(path); }); });

  // The latest messages are shown; another conversation starts from its latest again.
  auto shown_messages = use_signal<size_t>(kMessageWindow);
  // A plain shared value and not a signal: the scroll handler writes it on each event, and that
  // must not cause a render. Starting at 0, it keeps the first scroll event from counting as a
  // move up.
  const auto last_top = use_memo([] { return std::make_shared<double>(0.0); });
  use_effect([sel = ws.selected_conversation_id, shown_messages] {
    (void)sel();
    // The peek matters: if this effect depended on shown_messages, each enlargement by show_older
    // would wake it and be undone at once.
    if (shown_messages.peek() != kMessageWindow) shown_messages.set(kMessageWindow);
  });
  const std::vector<backend::MessageRecord>& listed = loaded_messages(ws);
  const backend::MessageRecord* pending = pending_message_shown(ws, listed);
  // While the shown copy stands in for a stored one listed without its files
  // yet, the listed row is left out: never both.
  std::vector<backend::MessageRecord> without_stored_copy;
  // A pointer, so that the usual case shows the loaded list without copying it. The vector it may
  // be turned to is declared outside the branch because it has to outlive the loop over the
  // bubbles.
  const std::vector<backend::MessageRecord>* shown_list = &listed;
  if (const auto& p = ws.pending_user_message.peek(); pending && p->stored_id) {
    const auto copy = std::ranges::find(listed, *p->stored_id, &backend::MessageRecord::id);
    if (copy != listed.end()) {
      without_stored_copy = listed;
      // The iterator belongs to listed, so its offset is applied to the copy: a match at index 4
      // erases index 4 there.
      without_stored_copy.erase(without_stored_copy.begin() + (copy - listed.begin()));
      shown_list = &without_stored_copy;
    }
  }
  const std::vector<backend::MessageRecord>& loaded = *shown_list;
  const bool generating = ws.is_generating();
  // The index of the first message drawn, which is also how many older ones are held back; 0 means
  // that the whole list is shown and show_older does nothing.
  const size_t hidden = first_shown_message(loaded.size(), shown_messages());
  auto show_older = [shown_messages, hidden] {
    if (hidden == 0) return;
    // Has to go out before the signal changes, while the page still has its old height, so that
    // the view can be held in place when the older bubbles join above it.
    ui::eval(keep_view_when_older_join_script(kScrollContainer));
    shown_messages.set(shown_messages.peek() + kMessageWindow);
  };
  std::vector<Element> area = windowed_bubbles(loaded, shown_messages(), on_copy, show_older);
  // The order of these appends is the reading order: stored messages, the message being sent, a
  // reply that could not be stored, then the thinking bubble. Each has a fixed key, as there is at
  // most one of each.
  if (pending) {
    area.push_back(keyed(Str("pending"), component(MessageBubble, MessageBubbleProps{*pending, on_copy})));
  }
  // The same rule as for the pending message: shown only in the conversation it belongs to, with 0
  // standing for no selection.
  if (const auto& unstored = ws.unstored_reply();
      unstored && unstored->conversation_id == ws.selected_conversation_id().value_or(0)) {
    area.push_back(
        keyed(Str("unstored"), component(UnstoredReplyBubble, UnstoredReplyBubbleProps{*unstored, on_copy})));
  }
  if (generating) area.push_back(keyed(Str("thinking"), component(ThinkingBubble)));
  // The welcome card also waits for generating to be false, so it does not appear beside the
  // thinking bubble. ChatInput's first_message flag further down leaves that condition out and
  // looks only at stored and pending messages.
  if (loaded.empty() && !pending && !generating) {
    area.push_back(keyed(Str("empty"), component(EmptyConversationState, EmptyConversationStateProps{on_pick})));
  }

  return div(
      cls("flex h-full min-h-0 flex-1 flex-col"), test_id("conversations-screen"),
      div(cls("flex min-h-0 flex-1 overflow-hidden"),
          component(ConversationSidebar,
                    ConversationSidebarProps{conversations, ws.selected_conversation_id, ws.conversations, db}),
          div(cls("relative grid min-w-0 flex-1 grid-cols-1 bg-[var(--workspace-bg,#f8fafc)] "
                  "xl:grid-cols-[minmax(0,1fr)_380px]"),
              test_id("chat-main"),
              div(cls("flex min-h-0 min-w-0 flex-col"), test_id("chat-content"),
                  component(ChatHeader, ChatHeaderProps{ws, conversations, side_open}),
                  // Its share gives way in short windows, where the composer's growth must still fit.
                  div(cls("min-h-[30%] flex-1 basis-0 overflow-y-auto scroll-smooth px-6 py-8 "
                          "[@media(min-height:760px)]:min-h-[40%]"),
                      id_attr(kScrollContainer), test_id("chat-scroll"), on_scroll([show_older, last_top](Event& e) {
                        // Only the user's way up: the scroll to the latest message starts at the top too.
                        const bool up = e.scroll_top < *last_top;
                        *last_top = e.scroll_top;
                        // Moving from 900 to 850 counts as up but loads nothing unless 850 lies
                        // within the slack; a smooth scroll down from 0 passes through the slack
                        // with rising values and loads nothing either.
                        if (up && e.scroll_top < kOlderMessagesSlackPx) show_older();
                      }),
                      div(cls("mx-auto flex w-full max-w-4xl flex-col gap-6"), test_id("message-area"),
                          std::move(area))),
                  // What the next prompt works with shares one area that gives way first: the
                  // message list keeps its share and the composer never leaves the window.
                  div(cls("native-scrollbar min-h-0 max-h-[45%] shrink overflow-y-auto"), test_id("chat-context"),
                      component(SessionStrip, SessionStripProps{ws, open_path_in_shell}),
                      component(ChatContextPanels, ChatContextPanelsProps{ws})),
                  component(ChatInput, ChatInputProps{ws, loaded.empty() && !pending})),
              component(SideColumn, SideColumnProps{ws, side_open, registry_status, open_path_in_shell}))));
}

}  // namespace kestrune::screens::conversations
