/*
 * Gives the work item and artifact views a root component to live under, and answers their run
 * requests with scripted results written to a real database. The constructor publishes the harness
 * through a global that the root reads on each render, so the harness must exist before the root
 * does. Loaders run queries and put the rows in signals, the views render from those signals, and
 * a run request travels through a context to the engine member, which records its rows in the same
 * database. Tests seed rows, mount, act, then let pending work finish before they read signals or
 * tables.
 */
#include "workspace_harness.h"

#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/work_items.h"
#include "db/async.h"
#include "fixtures/test_store.h"
#include "llm/client.h"
#include "screens/work_items/artifact_cards.h"
#include "screens/work_items/artifact_workbench.h"
#include "screens/work_items/work_item_cards.h"
#include "screens/work_items/work_item_panel.h"
#include "ui/hooks.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

namespace kestrune::testing {
namespace {

using screens::WorkspaceState;
namespace wi = screens::work_items;

// Set by the constructor and cleared by the destructor, so only one harness can be live at a time.
WorkspaceHarness* g_harness = nullptr;

// Runs the job and stores its rows in the target. A failed query is stored as an empty list, so
// after the first load the target no longer holds nullopt, whatever the result.
template <class T, class Job>
ui::Task<void> load_into(db::Database db, Job job, ui::Signal<std::optional<std::vector<T>>> target) {
  auto rows = co_await db::run(db, std::move(job));
  std::vector<T> list = rows ? std::move(*rows) : std::vector<T>{};
  // A reload that finds equal rows leaves the signal unwritten. A first load still writes an empty
  // list, because nullopt is not a list to compare with.
  if (target.peek() && *target.peek() == list) co_return;
  target.set(std::move(list));
}

// The pointer leads into the list itself and holds only while that list is unchanged. A list not
// loaded yet and an id that is absent both give nullptr.
template <class T>
const T* find_by_id(const std::optional<std::vector<T>>& list, int64_t id) {
  if (!list) return nullptr;
  for (const auto& r : *list) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

}  // namespace

// Hook calls all sit above the show_views return, so each render makes the same calls in the same
// order whichever way that flag is set. Put new hooks above it too.
ui::Element harness_root() {
  using namespace ui;
  WorkspaceHarness& h = *g_harness;
  const db::Database db = h.db;
  WorkspaceState ws(db);
  ws.llm_client = use_signal<std::shared_ptr<llm::Client>>([&] {
                    return std::make_shared<llm::Client>(h.model_server_url);
                  }).peek();
  ws.selected_conversation_id = use_signal<std::optional<int64_t>>(std::optional<int64_t>(h.conversation));
  // The selection is read before the coroutine starts and goes in as a parameter. The inner lambda
  // captures nothing, so the coroutine frame owns its own database handle and id and does not
  // depend on a closure that may be gone when it resumes. No selection loads conversation 0.
  ws.messages = use_resource([db, sel = ws.selected_conversation_id] {
    auto id = sel().value_or(0);
    return [](db::Database db, int64_t id) -> Task<std::vector<backend::MessageRecord>> {
      auto job = [id](db::Connection& c) { return backend::load_messages(c, id); };
      auto rows = co_await db::run(db, std::move(job));
      co_return rows ? std::move(*rows) : std::vector<backend::MessageRecord>{};
    }(db, id);
  });
  ws.message_list = use_signal<std::vector<backend::MessageRecord>>();
  ws.pending_user_message = use_signal<std::optional<screens::PendingUserMessage>>();
  ws.unstored_reply = use_signal<std::optional<screens::UnstoredReply>>();
  ws.selected_artifacts = use_signal<std::vector<backend::ArtifactRecord>>();
  ws.workspace_artifact = use_signal<std::optional<backend::ArtifactRecord>>();
  ws.workspace_work_item = use_signal<std::optional<backend::WorkItemRecord>>();
  ws.open_sessions = use_signal<std::vector<screens::WorkspaceSelection>>();
  ws.active_session_key = use_signal<std::optional<std::string>>();
  ws.composer_prefill = use_signal<std::optional<std::string>>();
  ws.is_generating = use_signal<bool>(false);
  ws.work_item_run = use_signal<std::optional<screens::RunningWorkItem>>();
  ws.selected_trace_run_id = use_signal<std::optional<int64_t>>();
  ws.refresh_tick = use_signal<uint64_t>(0);
  // The run, artifact and work item loaders stay with the harness conversation. Changing
  // selected_conversation_id affects the messages but not these three lists.
  const int64_t conv = h.conversation;
  ws.runs = use_signal<std::optional<std::vector<backend::ExecutionRunRecord>>>();
  ws.runs_loader = use_resource([db, conv, runs = ws.runs] {
    return load_into<backend::ExecutionRunRecord>(
        db, [conv](db::Connection& c) { return backend::list_execution_runs(c, conv, 10); }, runs);
  });
  ws.artifacts = use_signal<std::optional<std::vector<backend::ArtifactRecord>>>();
  ws.artifacts_loader = use_resource([db, conv, list = ws.artifacts] {
    return load_into<backend::ArtifactRecord>(
        db, [conv](db::Connection& c) { return backend::list_artifacts(c, conv, 12); }, list);
  });
  ws.work_items = use_signal<std::optional<std::vector<backend::WorkItemRecord>>>();
  ws.work_items_loader = use_resource([db, conv, list = ws.work_items] {
    return load_into<backend::WorkItemRecord>(
        db, [conv](db::Connection& c) { return backend::list_work_items(c, conv, 20); }, list);
  });
  ws.work_item_events = use_signal<std::optional<std::vector<backend::WorkItemEventRecord>>>();
  // With no work item open this asks for the events of id 0, which no seeded item has, since
  // seeded ids start at 5001.
  ws.work_item_events_loader = use_resource([db, opened = ws.workspace_work_item, list = ws.work_item_events] {
    const int64_t id = opened() ? opened()->id : 0;
    return load_into<backend::WorkItemEventRecord>(
        db, [id](db::Connection& c) { return backend::list_work_item_events(c, id, 24); }, list);
  });
  // The harness keeps a copy for the test to reach through ws(). That accessor dereferences an
  // optional, so it needs a render first; one with show_views off is enough.
  h.ws_ = ws;
  // The wrapper looks up h.engine at each call, so an engine that a test sets after mounting is
  // still the one used.
  provide_context(wi::WorkItemEngineContext{
      [&h](db::Database d, llm::Client c, std::string q, int64_t conv_id, engine::EngineOptions o) {
        return h.engine(std::move(d), std::move(c), std::move(q), conv_id, std::move(o));
      }});
  // Paths are only recorded, so a test can check what would have been opened.
  auto open_path = use_callback<void(std::string)>([&h](std::string path) { h.opened_paths.push_back(path); });

  (void)ws.refresh_tick();  // a test re-renders the root by bumping it
  if (!h.show_views) return div(test_id("harness-root"));
  std::vector<Element> cards;
  if (const auto& items = ws.work_items()) {
    for (const auto& w : *items) {
      cards.push_back(
          keyed(Str(std::to_string(w.id)),
                div(cls("space-y-4 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm"),
                    test_id("work-item-card"), component(wi::WorkItemCardHeader, wi::work_item_card_header_props(w)),
                    component(wi::WorkItemCardActions, wi::WorkItemCardActionsProps{w, ws}))));
    }
  }
  Element panel;
  if (const auto& opened = ws.workspace_work_item()) {
    // The panel gets the row from the loaded list, not the record stored when it was opened, so a
    // reload reaches the panel. An opened item outside the 20 listed rows shows no panel.
    if (const auto* w = find_by_id(ws.work_items(), opened->id)) {
      const auto& events = ws.work_item_events();
      panel = keyed(Str("work-item:" + std::to_string(w->id)),
                    component(wi::WorkItemWorkspacePanel,
                              wi::WorkItemWorkspacePanelProps{
                                  *w, events ? *events : std::vector<backend::WorkItemEventRecord>{}, ws}));
    }
  }
  Element workbench;
  if (const auto& opened = ws.workspace_artifact()) {
    // As with work items, the current list row is shown; an artifact outside the 12 loaded ones
    // gives no workbench.
    if (const auto* a = find_by_id(ws.artifacts(), opened->id)) {
      workbench = keyed(Str("artifact:" + std::to_string(a->id)),
                        component(wi::ArtifactWorkbenchPanel, wi::ArtifactWorkbenchPanelProps{*a, ws, open_path}));
    }
  }
  const auto& artifacts = ws.artifacts();
  return div(cls("grid grid-cols-3 gap-4 bg-slate-100 p-4"), test_id("harness-root"),
             div(cls("space-y-3"), test_id("workboard"), std::move(cards)),
             div(cls("space-y-4"), std::move(panel), std::move(workbench)),
             div(component(wi::RecentArtifactsPanel,
                           wi::RecentArtifactsPanelProps{
                               artifacts ? *artifacts : std::vector<backend::ArtifactRecord>{}, ws, open_path})));
}

// The temp folder and working directory members are declared before db, so both are set up by the
// time the database opens. A failure to create the conversation throws, as gtest's ASSERT macros
// cannot be used in a constructor.
WorkspaceHarness::WorkspaceHarness(std::string url)
    : db(open_migrated_database(dir / "kestrune.db")), model_server_url(std::move(url)) {
  g_harness = this;
  auto id = db.call([](db::Connection& c) { return backend::create_conversation(c, "Work"); });
  if (!id) throw std::runtime_error(id.error().to_string());
  conversation = *id;
  // The coroutine reaches the harness through the closure stored in engine. Replace that member
  // only while no run is in flight, or a resumed run would read a destroyed closure.
  engine = [this](db::Database d, llm::Client, std::string query, int64_t conversation_id,
                  engine::EngineOptions options) -> boost::asio::awaitable<engine::QueryOutcome> {
    // Recorded before the hold, so a test can see that a query has arrived while the engine is
    // still held.
    queries.push_back(query);
    // Real time: the test host's UI timers wait for the test to advance them.
    while (holding_ && !released_) {
      // Polls the two flags every millisecond without blocking the executor. The released flag
      // stays set, so one release also lets later runs through.
      boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
      co_await tick.async_wait(boost::asio::use_awaitable);
    }
    // Each query uses up one script entry, taken after the hold ends. With an empty script the
    // defaults apply: a completed run with the reply "reply" and no artifacts.
    CannedRun run = script_.empty() ? CannedRun{} : script_.front();
    if (!script_.empty()) script_.erase(script_.begin());
    engine::QueryOutcome outcome{run.reply, std::nullopt};
    if (run.status) {
      // The id is announced before the row is inserted, so the callback cannot count on finding
      // the run in the database. With reports_id off the row is still written, but neither the
      // callback nor the outcome tells its id.
      const int64_t run_id = d.next_id();
      if (run.reports_id) outcome.run_id = run_id;
      if (run.reports_id && options.on_run_opened) options.on_run_opened(run_id);
      auto job = [run, run_id, conversation_id](db::Connection& c) -> Status {
        auto st = db::execute(
            c,
            "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, "
            "error_message, started_at, finished_at) VALUES (?, ?, 'q', ?, ?, ?, '2026-12-26 10:00:00', "
            "?)",
            run_id, conversation_id, *run.status, run.final_response, run.error_message,
            run.finished ? std::optional<std::string>("2026-12-26 10:00:05.250") : std::optional<std::string>());
        if (!st) return st;
        for (int n = 0; n < run.artifacts; ++n) {
          backend::NewArtifact a;
          a.conversation_id = conversation_id;
          a.execution_run_id = run_id;
          a.kind = "file";
          a.label = "out_" + std::to_string(n) + ".pdf";
          if (auto id = backend::insert_artifact(c, a); !id) return id.error();
        }
        return st;
      };
      // EXPECT is needed here, since ASSERT expands to a plain return, which a coroutine does not
      // allow. The outcome is returned even when the insert fails.
      auto st = co_await db::run(d, std::move(job));
      EXPECT_TRUE(st) << st.error().to_string();
    }
    co_return outcome;
  };
}

WorkspaceHarness::~WorkspaceHarness() {
  // Must come before the global is cleared, because a render during the unmount would dereference
  // it.
  unmount();
  g_harness = nullptr;
}

void WorkspaceHarness::mount() { host.mount(ui::component(harness_root)); }

void WorkspaceHarness::unmount() {
  // Lets loads under way finish while the root is still mounted; the second settle drains what the
  // unmount itself sets off.
  settle();
  host.unmount();
  settle();
}

// Each round makes a database call, pauses and runs the host, so an answer that starts another
// query has later rounds to complete in. This is a bounded pause of at least 25 ms, not a
// guarantee; use wait for a definite condition.
void WorkspaceHarness::settle() {
  for (int i = 0; i < 5; ++i) {
    db.call([](db::Connection&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    host.run_until_idle();
  }
}

bool WorkspaceHarness::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return host.run_until(done, limit);
}

void WorkspaceHarness::exec(const std::string& sql) {
  auto st = db.call([&](db::Connection& c) { return c.exec(sql); });
  // A failed ASSERT leaves only this helper, and the calling test runs on.
  ASSERT_TRUE(st) << st.error().to_string() << "\n" << sql;
}

// Gives -1 both for a failed query and for no row.
int64_t WorkspaceHarness::scalar(const std::string& sql) {
  auto v =
      db.call([&](db::Connection& c) { return db::query_one(c, sql, [](const db::Row& r) { return r.i64_at(0); }); });
  return v && *v ? **v : -1;
}

std::string WorkspaceHarness::text(const std::string& sql) {
  auto v =
      db.call([&](db::Connection& c) { return db::query_one(c, sql, [](const db::Row& r) { return r.text_at(0); }); });
  return v && *v ? **v : std::string("<none>");
}

int64_t WorkspaceHarness::add_work_item(const std::string& title, const std::string& status, const std::string& prompt,
                                        const std::optional<std::string>& metadata,
                                        const std::optional<std::string>& source_ids,
                                        const std::optional<std::string>& brief,
                                        const std::optional<std::string>& domain, const std::string& surface_kind) {
  // Work items and artifacts share this counter, so their ids never collide. The minute below
  // stays within two digits: id 5001 gives 09:11 and 5049 gives 09:59, after which 5050 starts
  // again at 09:10.
  const int64_t id = ++next_id_;
  // Later items are updated later: the list shows them first.
  const std::string at = "2026-12-26 09:" + std::to_string(10 + id % 50) + ":00";
  auto st = db.call([&](db::Connection& c) {
    return db::execute(c,
                       "INSERT INTO work_items (id, conversation_id, title, brief, status, surface_kind, "
                       "assigned_domain, prompt, source_artifact_ids_json, metadata_json, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       id, conversation, title, brief, status, surface_kind, domain, prompt, source_ids, metadata, at,
                       at);
  });
  EXPECT_TRUE(st) << st.error().to_string();
  return id;
}

// The artifact belongs to the harness conversation and to no run. Seeds share one default
// created_at, so a test that depends on their order must set it.
int64_t WorkspaceHarness::add_artifact(const ArtifactSeed& s) {
  const int64_t id = ++next_id_;
  auto st = db.call([&](db::Connection& c) {
    return db::execute(
        c,
        "INSERT INTO artifacts (id, conversation_id, domain, step_text, kind, label, content, file_path, "
        "content_type, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, conversation, s.domain, s.step_text, s.kind, s.label, s.content, s.file_path, s.content_type, s.created_at);
  });
  EXPECT_TRUE(st) << st.error().to_string();
  return id;
}

// Replaces whatever entries are left; it does not append.
void WorkspaceHarness::script(std::vector<CannedRun> runs) { script_ = std::move(runs); }

}  // namespace kestrune::testing
