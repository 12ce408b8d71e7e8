/*
 * Carries a work item through a run and keeps the screen and the database in step. A click
 * reserves is_generating, shows a provisional message and spawns the task, which records the
 * start, stores the prompt with its context, awaits the engine and then judges the run. Database
 * work goes into jobs that capture copies, and signals are set after each job returns. The shown
 * id ties the provisional message, the running entry and the task together, so late code leaves a
 * newer run's state alone. Stop cancels the task and lets a second one decide from the stored
 * events whether to undo the start.
 */
#include "screens/work_items/work_item_runner.h"

#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "engine/engine_entry.h"
#include "engine/structured_result.h"
#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/work_item_writes.h"
#include "screens/workspace/context_message.h"

#include <chrono>
#include <utility>
#include <vector>

namespace kestrune::screens::work_items {
namespace {

constexpr std::string_view kStartedSummary = "Work item execution started.";
constexpr std::string_view kCancelledSummary = "Run cancelled";
// Apart from the chat's own send ids, which count up from 1.
constexpr uint64_t kShownIdBase = uint64_t{1} << 62;

// The first id is 2^62 + 1, and each call adds one.
uint64_t next_shown_id() {
  static uint64_t counter = 0;
  return kShownIdBase + ++counter;
}

// The event summary is the excerpt as stored, read back from the metadata.
std::optional<std::string> stored_excerpt(const std::string& metadata_json) {
  // Taking the text from the written JSON keeps the event's summary equal to the metadata's
  // excerpt; unreadable JSON gives no summary.
  auto m = read_work_item_runtime_metadata_json(metadata_json);
  if (!m) return std::nullopt;
  return m->latest_response_excerpt;
}

// The engine answers with its structured result: an excerpt shows its words.
std::string outcome_words(std::string text) {
  if (auto words = engine::structured_result_message_text(text)) return std::move(*words);
  return text;
}

// Picks status and excerpt independently: a completed run that carries an error message is still
// "done", with the error as its excerpt.
RunJudgement judge_run(const std::optional<backend::ExecutionRunRecord>& run, std::vector<int64_t> artifact_ids,
                       const std::string& reply) {
  RunJudgement j;
  // With no run to go by, the engine's reply is the one source of text, and run_id stays empty, so
  // the event is written without a run.
  if (!run) {
    j.status = "blocked";
    j.metadata_json =
        write_work_item_runtime_metadata(std::nullopt, "missing_run", {}, outcome_words(reply), metadata_time_now());
    j.summary = stored_excerpt(j.metadata_json);
    return j;
  }
  std::string outcome;
  // The error message goes first, then the run's final response, then the reply; a blank text
  // falls through to the next. Error text is used as it stands, the other two are unwrapped by
  // outcome_words.
  if (run->error_message && !is_unicode_blank(*run->error_message)) {
    outcome = *run->error_message;
  } else if (run->final_response && !is_unicode_blank(*run->final_response)) {
    outcome = outcome_words(*run->final_response);
  } else {
    outcome = outcome_words(reply);
  }
  // A run without a finish time is dated by its start.
  const std::string time = metadata_time_text(run->finished_at.value_or(run->started_at));
  j.status = backend::parse_run_status(run->status) == backend::RunStatus::completed ? "done" : "blocked";
  j.run_id = run->id;
  j.metadata_json =
      write_work_item_runtime_metadata(run->id, run->status, std::move(artifact_ids), std::move(outcome), time);
  j.summary = stored_excerpt(j.metadata_json);
  return j;
}

// The reply, then the judgement of the run, in one visit.
RunJudgement finalize_work_item_run(db::Connection& c, int64_t work_item_id, int64_t conversation_id,
                                    const std::string& reply, std::optional<int64_t> run_id) {
  return in_one_commit(c, [&] {
    (void)backend::add_message(c, conversation_id, "assistant", reply, false);
    // No run id, a failed lookup and an id without a row all leave this empty, which judge_run
    // turns into "blocked".
    std::optional<backend::ExecutionRunRecord> run;
    if (run_id) {
      if (auto found = backend::find_execution_run(c, *run_id)) run = std::move(*found);
    }
    // A failed listing leaves the ids empty and does not change the judgement.
    std::vector<int64_t> artifact_ids;
    if (run) {
      if (auto produced = backend::list_run_artifacts(c, run->id)) {
        for (const auto& a : *produced) artifact_ids.push_back(a.id);
      }
    }
    RunJudgement j = judge_run(run, std::move(artifact_ids), reply);
    (void)backend::update_work_item_status(c, work_item_id, j.status, j.metadata_json);
    const char* event = j.status == "done" ? "run_completed" : "run_blocked";
    (void)backend::add_work_item_event(c, work_item_id, j.run_id, event, j.status, j.summary, j.metadata_json);
    return j;
  });
}

// The artifacts of the context, in the order of their ids; any failed read
// gives none at all.
std::vector<backend::ArtifactRecord> context_artifacts(db::Connection& c, const std::vector<int64_t>& ids) {
  std::vector<backend::ArtifactRecord> out;
  for (int64_t id : ids) {
    auto found = backend::get_artifact(c, id);
    // A failed read differs from a missing row: for ids 3, 4, 5 with 4 deleted the result is 3 and
    // 5, while an error on 4 drops 3 as well.
    if (!found) return {};
    if (*found) out.push_back(std::move(**found));
  }
  return out;
}

// Brings two things back from the database job: the exact text to send to the engine, and the
// outcome of storing it. The result starts as an error, so it counts as failed until the insert
// assigns it.
struct QueuedPrompt {
  std::string message;
  Result<int64_t> stored = Error("not stored");
};

void drop_shown_message(const WorkspaceState& ws, uint64_t shown_id) {
  const auto& pending = ws.pending_user_message.peek();
  // The send id is compared because another message may have taken the slot since; that one must
  // stay.
  if (pending && pending->send_id == shown_id) ws.pending_user_message.set(std::nullopt);
}

void mark_shown_message_stored(const WorkspaceState& ws, uint64_t shown_id, int64_t message_id) {
  // Attaches the stored row's id to the provisional message, unless that message is gone or
  // replaced.
  ws.pending_user_message.with_mut([&](auto& p) {
    if (p && p->send_id == shown_id) p->stored_id = message_id;
  });
}

// ws is a reference used again after the suspension, so the caller must await this task while its
// own ws is alive, as run_work_item_task does.
ui::Task<void> record_queue_failure(const WorkspaceState& ws, int64_t work_item_id, uint64_t shown_id,
                                    const Error& error) {
  drop_shown_message(ws, shown_id);
  const std::string text = queue_failure_text(error.to_string());
  // The same failure text becomes both the metadata's excerpt and the event's summary.
  std::string metadata = write_work_item_runtime_metadata(std::nullopt, "failed", {}, text, metadata_time_now());
  auto job = [work_item_id, text, metadata](db::Connection& c) {
    return in_one_commit(c, [&] {
      (void)backend::update_work_item_status(c, work_item_id, "blocked", metadata);
      return backend::add_work_item_event(c, work_item_id, std::nullopt, "run_blocked", std::string("blocked"), text,
                                          metadata);
    });
  };
  co_await db::run(ws.database, std::move(job));
  refresh_selected_work_item(ws.workspace_work_item, work_item_id, "blocked", std::move(metadata));
  reload_work_item_lists(ws);
}

}  // namespace

engine::QueryRunner work_item_engine() {
  if (auto provided = ui::try_use_context<WorkItemEngineContext>()) return provided->engine;
  return engine::default_query_runner();
}

std::string queue_failure_text(std::string_view error) {
  return "Failed to queue the work item prompt: " + std::string(error);
}

void on_run_work_item(const WorkspaceState& ws, const backend::WorkItemRecord& work_item, engine::QueryRunner engine) {
  // Nothing is awaited between this check and the set below, so a second click handled afterwards
  // finds the flag on and returns.
  if (ws.is_generating.peek()) return;
  ws.is_generating.set(true);
  // Without a valid signal the run still goes ahead, but there is no entry for Stop to find.
  const bool stoppable = ws.work_item_run.valid();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Negated microseconds since the epoch, so one second past it would give -1000000; this keeps
  // the provisional id apart from positive row ids.
  const int64_t provisional_id = -std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  const uint64_t shown_id = next_shown_id();
  backend::MessageRecord shown;
  shown.id = provisional_id;
  shown.conversation_id = work_item.conversation_id;
  shown.role = "user";
  shown.content = work_item.prompt;
  shown.created_at = backend::DateTime::now();
  ws.pending_user_message.set(PendingUserMessage{std::move(shown), shown_id, std::nullopt});
  // Known as the running one before it starts, so that it can tell itself from a later run.
  if (stoppable) {
    ws.work_item_run.set(RunningWorkItem{
        work_item.id, work_item.conversation_id, work_item.status, work_item.metadata_json, shown_id, {}});
  }
  auto handle = ui::spawn_app([ws, work_item, provisional_id, shown_id, engine = std::move(engine)]() {
    return run_work_item_task(ws, work_item, provisional_id, shown_id, engine);
  });
  // The handle exists only after the spawn. By then the entry may have been cleared or replaced,
  // so it is stored just where the shown id still matches.
  if (stoppable) {
    ws.work_item_run.with_mut([&](std::optional<RunningWorkItem>& run) {
      if (run && run->shown_id == shown_id) run->handle = handle;
    });
  }
}

void stop_work_item_run(const WorkspaceState& ws) {
  if (!ws.work_item_run.valid()) return;
  // A copy, because the entry is cleared next while its handle and previous state are still
  // needed.
  const auto run = ws.work_item_run.peek();
  if (!run) return;
  // Cleared before the cancel: another Stop then returns early, and the cancelled task finds no
  // entry to release.
  ws.work_item_run.set(std::nullopt);
  run->handle.cancel();
  ws.is_generating.set(false);
  drop_shown_message(ws, run->shown_id);
  ui::spawn_app([ws, run = *run] { return cancel_work_item_run_task(ws, run); });
}

ui::Task<void> cancel_work_item_run_task(WorkspaceState ws, RunningWorkItem run) {
  // Decided against what is stored: only a run whose start is still the item's
  // newest event is undone; one that was judged before the stop arrived stays.
  // The job takes the plain fields only: the task handle stays on this thread.
  auto job = [id = run.work_item_id, conversation_id = run.conversation_id, status = run.previous_status,
              metadata = run.previous_metadata](db::Connection& c) {
    return in_one_commit(c, [&] {
      auto events = backend::list_work_item_events(c, id, 1);
      // "run_started" is the marker written by run_work_item_task. If the newest event is
      // "run_completed", or the events cannot be read, the job writes nothing and returns false.
      if (!events || events->empty() || events->front().event_type != "run_started") return false;
      (void)backend::update_work_item_status(c, id, status, metadata);
      (void)backend::add_work_item_event(c, id, std::nullopt, "run_cancelled", status, std::string(kCancelledSummary),
                                         std::nullopt);
      (void)backend::cancel_running_run(c, conversation_id);
      return true;
    });
  };
  const bool undone = co_await db::run(ws.database, std::move(job));
  // The open copy is put back only if the database was, and only while the same item is open.
  if (undone) {
    ws.workspace_work_item.with_mut([&](std::optional<backend::WorkItemRecord>& open) {
      if (!open || open->id != run.work_item_id) return;
      open->status = run.previous_status;
      open->metadata_json = run.previous_metadata;
    });
  }
  // Reloaded whether or not the start was undone, since the prompt or the judgement may have been
  // stored before the stop.
  restart_if_set(ws.messages);
  restart_if_set(ws.runs_loader);
  reload_work_item_lists(ws);
}

// Workspace and record are taken by value because the coroutine outlives the click that spawned
// it.
ui::Task<void> run_work_item_task(WorkspaceState ws, backend::WorkItemRecord work_item,
                                  [[maybe_unused]] int64_t provisional_id, uint64_t shown_id,
                                  engine::QueryRunner engine) {
  // However the task ends, the screen stops waiting for it, and Stop no
  // longer points at it.
  struct GeneratingOff {
    ui::Signal<bool> flag;
    ui::Signal<std::optional<RunningWorkItem>> running;
    uint64_t shown_id;
    // While armed, the destructor also turns the flag off, which covers an early return, an
    // exception and a cancelled task.
    bool armed = true;
    void release() {
      if (running.valid() && running.peek() && running.peek()->shown_id == shown_id) running.set(std::nullopt);
    }
    ~GeneratingOff() {
      if (armed) flag.set(false);
      release();
    }
  } generating_off{ws.is_generating, ws.work_item_run, shown_id};
  const int64_t id = work_item.id;
  const int64_t conversation_id = work_item.conversation_id;

  // The screen is given the item and its "in_progress" state before the database write is awaited.
  ws.workspace_work_item.set(work_item);
  std::string started =
      write_work_item_runtime_metadata(std::nullopt, "running", {}, std::string(kStartedSummary), metadata_time_now());
  refresh_selected_work_item(ws.workspace_work_item, id, "in_progress", started);
  auto start = [id, started](db::Connection& c) {
    return in_one_commit(c, [&] {
      (void)backend::update_work_item_status(c, id, "in_progress", started);
      // This event must be the newest one for a stop to undo the run, so an event added after it
      // would turn the undo off.
      return backend::add_work_item_event(c, id, std::nullopt, "run_started", std::string("in_progress"),
                                          std::string(kStartedSummary), std::nullopt);
    });
  };
  co_await db::run(ws.database, std::move(start));
  reload_work_item_lists(ws);

  // The record as captured: the metadata just written plays no part.
  auto queue = [work_item, ids = work_item_artifact_ids(work_item)](db::Connection& c) {
    return in_one_commit(c, [&] {
      QueuedPrompt q;
      // The message is stored and sent from the same string, so conversation and engine get
      // identical text. The provisional message shows the bare prompt, without the context.
      q.message = build_context_message(work_item.prompt, context_artifacts(c, ids), work_item);
      q.stored = backend::add_message(c, work_item.conversation_id, "user", q.message, false);
      return q;
    });
  };
  QueuedPrompt queued = co_await db::run(ws.database, std::move(queue));
  // The engine is never asked when the prompt could not be stored; the guard is still armed and
  // clears the flag on return.
  if (!queued.stored) {
    co_await record_queue_failure(ws, id, shown_id, queued.stored.error());
    co_return;
  }
  mark_shown_message_stored(ws, shown_id, *queued.stored);
  restart_if_set(ws.messages);

  engine::EngineOptions options;
  // The reference points into this coroutine's frame, which stays alive while the engine call is
  // awaited below.
  options.on_run_opened = [&ws](int64_t) { reload_trace(ws); };
  auto asking = engine(ws.database, *ws.llm_client, queued.message, conversation_id, std::move(options));
  engine::QueryOutcome outcome = co_await std::move(asking);
  // From here a new run may start while this one is being judged. Disarming keeps the destructor
  // from switching off that run's flag later, and releasing the entry means Stop no longer cancels
  // the judgement. The destructor's second release is harmless because it compares the shown id.
  generating_off.armed = false;
  generating_off.release();
  ws.is_generating.set(false);

  // The run list is read in the same visit: the trace selects the judged run
  // only once the list holds it, else the screen's keep-valid rule would put
  // the selection back on an older run.
  auto finish = [id, conversation_id, outcome = std::move(outcome)](db::Connection& c) {
    RunJudgement judged = finalize_work_item_run(c, id, conversation_id, outcome.reply, outcome.run_id);
    auto runs = backend::list_execution_runs(c, conversation_id, kRunListLimit);
    return std::make_pair(std::move(judged), std::move(runs));
  };
  auto [judged, runs] = co_await db::run(ws.database, std::move(finish));
  restart_if_set(ws.messages);
  refresh_selected_work_item(ws.workspace_work_item, id, judged.status, judged.metadata_json);
  // An unchanged list is not set again.
  if (runs && ws.runs.peek() != *runs) ws.runs.set(std::move(*runs));
  if (judged.run_id) ws.selected_trace_run_id.set(*judged.run_id);
  restart_if_set(ws.work_items_loader);
  restart_if_set(ws.artifacts_loader);
  // The fallback for a failed list read in the job above: the loader fetches the list itself.
  if (!runs) restart_if_set(ws.runs_loader);
  restart_if_set(ws.work_item_events_loader);
  // The judged run may have been selected already: its closing events load anyway.
  restart_if_set(ws.events_loader);
  restart_cadence(ws);
}

}  // namespace kestrune::screens::work_items
