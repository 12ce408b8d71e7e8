/*
 * Draws the left column and runs its two changes, creating and deleting a conversation, as spawned
 * tasks. Each does its database work first and, only when that succeeds, restarts the list loader
 * and touches the selection signal. The rows come in through the props, so a change shows once the
 * restarted list has been passed down again. The load card stands apart: a resource probes the
 * load and an endless loop restarts it at a fixed interval.
 */
#include "screens/conversations/conversation_sidebar.h"

#include "core/offload.h"
#include "db/async.h"
#include "platform/attachment_store.h"
#include "screens/conversations/send_rules.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <system_error>

namespace kestrune::screens::conversations {
namespace {

namespace fs = std::filesystem;

ui::Task<SystemLoad> load_system_load() {
  auto job = [](const std::atomic<bool>&) { return probe_system_load(); };
  co_return co_await offload(std::move(job));
}

ui::Task<void> system_load_refresh_loop(ui::Resource<SystemLoad> load) {
  for (;;) {
    // Sleeps before the first restart because the resource already makes the first probe itself;
    // restarting at once would only repeat it.
    co_await ui::sleep_for(kSystemLoadInterval);
    load.restart();
  }
}

ui::Element load_card(const std::optional<SystemLoad>& load) {
  using namespace ui;
  if (!load) {
    return div(cls("flex justify-center py-2"), test_id("system-load"),
               div(cls("size-5 animate-spin rounded-full border-2 border-slate-200 border-t-blue-500"),
                   test_id("system-load-spinner")));
  }
  // One string serves as both the printed value and the bar's CSS width, so 42 gives "42%" in both
  // places.
  const std::string pct = std::to_string(load->percent) + "%";
  return div(
      cls("flex flex-col gap-2"), test_id("system-load"),
      div(cls("flex items-center justify-between"),
          span(cls("text-xs font-bold uppercase text-slate-500"), test_id("system-load-label"), Str(load->label)),
          span(cls("font-mono text-xs text-blue-600"), test_id("system-load-value"), Str(pct))),
      div(cls("h-1.5 w-full overflow-hidden rounded-full bg-slate-200"),
          div(cls("h-full rounded-full bg-blue-500 transition-[width] duration-500"), test_id("system-load-bar"),
              style(Str("width: " + pct)))));
}

}  // namespace

ui::Task<void> create_conversation_task(db::Database db, ui::Resource<std::vector<backend::ConversationSummary>> list,
                                        ui::Signal<std::optional<int64_t>> selected) {
  auto job = [](db::Connection& c) { return backend::create_conversation(c, kNewConversationTitle); };
  auto id = co_await db::run(db, std::move(job));
  // A failed insert ends here: the list is not reloaded and the current selection stays.
  if (!id) co_return;
  list.restart();
  selected.set(*id);
}

ui::Task<void> delete_conversation_task(db::Database db, int64_t conversation_id,
                                        std::optional<int64_t> selected_when_drawn, std::optional<int64_t> fallback,
                                        ui::Resource<std::vector<backend::ConversationSummary>> list,
                                        ui::Signal<std::optional<int64_t>> selected) {
  auto job = [conversation_id](db::Connection& c) { return backend::delete_conversation(c, conversation_id); };
  auto paths = co_await db::run(db, std::move(job));
  if (!paths) co_return;
  // Files go only after the database job has succeeded and returned their paths; the other order
  // could leave messages naming files that are gone.
  auto removal = [p = std::move(*paths)](const std::atomic<bool>&) {
    platform::AttachmentStore(fs::current_path()).remove(p);
  };
  co_await offload(std::move(removal));
  list.restart();
  // With 5 selected and 7 as fallback, deleting 5 selects 7, while deleting 3 leaves 5 selected.
  // An empty fallback, when no other row exists, clears the selection.
  if (selected_when_drawn == conversation_id) selected.set(fallback);
}

ui::Element ConversationSidebar(const ConversationSidebarProps& props) {
  using namespace ui;
  auto load = use_resource([] { return load_system_load(); });
  use_future([load] { return system_load_refresh_loop(load); });

  const auto selected_id = props.selected_conversation_id();
  auto db = props.database;
  auto list = props.conversation_list;
  auto selected = props.selected_conversation_id;

  std::vector<Element> rows;
  rows.reserve(props.conversation_rows.size());
  for (const auto& row : props.conversation_rows) {
    const bool is_selected = selected_id == row.id;
    // Stops at the first row with another id: for rows 7, 5, 3, deleting 7 falls back to 5 and
    // deleting 5 or 3 falls back to 7.
    std::optional<int64_t> fallback;
    for (const auto& other : props.conversation_rows) {
      if (other.id != row.id) {
        fallback = other.id;
        break;
      }
    }
    // Copied out of the row because the click handlers run after this loop, when a reference to it
    // would no longer be valid.
    const int64_t id = row.id;
    rows.push_back(keyed(
        Str(std::to_string(id)),
        div(cls(is_selected ? Str("group flex items-center gap-1 rounded-xl border border-blue-100 bg-blue-50 "
                                  "text-blue-700")
                            : Str("group flex items-center gap-1 rounded-xl border border-transparent text-slate-600 "
                                  "hover:bg-slate-50")),
            test_id("conversation-row"), data("selected", is_selected ? Str("true") : Str("false")),
            button(cls("flex min-w-0 flex-1 items-center gap-3 px-3 py-2.5 text-left"), test_id("conversation-open"),
                   on_click([selected, id] { selected.set(id); }), material_icon("chat_bubble", 20),
                   span(cls("truncate text-sm font-medium"), Str(row.title))),
            button(cls("mr-1 rounded-lg p-1.5 text-slate-400 hover:text-red-500"), title("Delete conversation"),
                   test_id("conversation-delete"), on_click([=] {
                     // The inner lambda is no coroutine itself: it passes its captures by value to
                     // the task, whose frame then owns them across every co_await.
                     ui::spawn([=] { return delete_conversation_task(db, id, selected_id, fallback, list, selected); });
                   }),
                   material_icon("delete", 18)))));
  }

  return aside(
      cls("flex h-full w-72 shrink-0 flex-col border-r border-slate-200 bg-white"), test_id("conversation-sidebar"),
      div(cls("p-4"),
          button(cls("flex w-full items-center justify-center gap-2 rounded-xl bg-blue-600 px-4 py-3 text-sm "
                     "font-semibold text-white shadow-sm hover:bg-blue-700"),
                 test_id("new-conversation"),
                 on_click([=] { ui::spawn([=] { return create_conversation_task(db, list, selected); }); }),
                 material_icon("add", 20, "text-white"), "New Conversation")),
      div(cls("flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto px-3"),
          span(cls("px-2 pb-1 text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Recent History"),
          std::move(rows)),
      div(cls("border-t border-slate-100 p-4"), load_card(load.value())));
}

}  // namespace kestrune::screens::conversations
