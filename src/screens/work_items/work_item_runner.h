// Running a work item: its prompt, with the work item and its artifacts as
// context blocks, goes through the engine like a chat message of its
// conversation; the reply is stored as the assistant's message, and the item
// is judged by the execution run of this very query ("done" when it
// completed, "blocked" otherwise). Status, runtime metadata and the event
// timeline record every stage.
//
// A run belongs to the application, not to the button that started it:
// closing the work item's tab mid-run still finishes it, and writes to the
// screen's state after the screen is gone are no-ops. `is_generating` is
// true from the click until the task ends, however it ends, so a second
// click while it runs starts nothing.
#pragma once

#include "backend/work_items.h"
#include "db/database.h"
#include "engine/engine_entry.h"
#include "llm/client.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestrune::screens::work_items {

// The run buttons' engine: the one provided to them as context (tests), else
// engine::run_query. Call it while rendering.
struct WorkItemEngineContext {
  engine::QueryRunner engine;
};
engine::QueryRunner work_item_engine();

// "Failed to queue the work item prompt: {}".
std::string queue_failure_text(std::string_view error);

// What finalisation decided, from the query's own run (none: "missing_run").
struct RunJudgement {
  std::string status;         // "done" or "blocked"
  std::string metadata_json;  // the stored metadata
  std::optional<int64_t> run_id;
  std::optional<std::string> summary;  // the event's summary: the metadata's excerpt
};

// The run button. Refused while a run is with the engine.
void on_run_work_item(const WorkspaceState& ws, const backend::WorkItemRecord& work_item,
                      engine::QueryRunner engine = engine::default_query_runner());

// The chat's Stop during a work item run: cancels the run's task, and the
// item goes back to its state before the run with a "Run cancelled" event
// (the conversation's running execution run is marked cancelled). A run
// already judged when the stop reaches the database is left as judged.
void stop_work_item_run(const WorkspaceState& ws);
ui::Task<void> cancel_work_item_run_task(WorkspaceState ws, RunningWorkItem run);

// The task the button starts (app scope); `shown_id` names the provisional
// user message in `pending_user_message`.
ui::Task<void> run_work_item_task(WorkspaceState ws, backend::WorkItemRecord work_item, int64_t provisional_id,
                                  uint64_t shown_id, engine::QueryRunner engine);

}  // namespace kestrune::screens::work_items
