/*
 * Each loader wraps one backend query in a job, hands it to db::run and awaits the rows. The job
 * passes its result through rows_or_empty, so a failed query and an empty table look alike to the
 * caller. The loaders that depend on a selection finish with an empty list, without starting a
 * job, when nothing is selected.
 */
#include "screens/conversations/loaders.h"

#include "db/async.h"
#include "screens/workspace/workspace_state.h"

namespace kestrune::screens::conversations {
ui::Task<std::vector<backend::ConversationSummary>> load_conversations(db::Database db) {
  auto job = [](db::Connection& c) { return rows_or_empty(backend::list_conversations(c)); };
  co_return co_await db::run(db, std::move(job));
}

ui::Task<std::vector<backend::MessageRecord>> load_conversation_messages(db::Database db,
                                                                         std::optional<int64_t> conversation_id) {
  if (!conversation_id) co_return std::vector<backend::MessageRecord>{};
  // The id is copied into the job, so the job does not depend on the optional it came from.
  auto job = [id = *conversation_id](db::Connection& c) { return rows_or_empty(backend::load_messages(c, id)); };
  co_return co_await db::run(db, std::move(job));
}

ui::Task<std::vector<backend::ExecutionRunRecord>> load_execution_runs(db::Database db,
                                                                       std::optional<int64_t> conversation_id) {
  if (!conversation_id) co_return std::vector<backend::ExecutionRunRecord>{};
  // Reads at most kRunListLimit runs, so a selected older run can be absent from the list.
  auto job = [id = *conversation_id](db::Connection& c) {
    return rows_or_empty(backend::list_execution_runs(c, id, kRunListLimit));
  };
  co_return co_await db::run(db, std::move(job));
}

ui::Task<std::vector<backend::ExecutionEventRecord>> load_trace_events(db::Database db, std::optional<int64_t> run_id) {
  if (!run_id) co_return std::vector<backend::ExecutionEventRecord>{};
  auto job = [id = *run_id](db::Connection& c) { return rows_or_empty(backend::list_execution_events(c, id)); };
  co_return co_await db::run(db, std::move(job));
}

}  // namespace kestrune::screens::conversations
