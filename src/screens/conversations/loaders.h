// The screen's loaders: conversations, the selected conversation's messages,
// its newest runs and the selected run's events. A failed query reads as an
// empty list; nothing is shown or logged.
#pragma once

#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "core/error.h"
#include "db/database.h"
#include "ui/async.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrune::screens::conversations {

ui::Task<std::vector<backend::ConversationSummary>> load_conversations(db::Database db);
ui::Task<std::vector<backend::MessageRecord>> load_conversation_messages(db::Database db,
                                                                         std::optional<int64_t> conversation_id);
ui::Task<std::vector<backend::ExecutionRunRecord>> load_execution_runs(db::Database db,
                                                                       std::optional<int64_t> conversation_id);
ui::Task<std::vector<backend::ExecutionEventRecord>> load_trace_events(db::Database db, std::optional<int64_t> run_id);

// A failed read is an empty list: the screen shows nothing, and says nothing.
template <class T>
std::vector<T> rows_or_empty(Result<std::vector<T>> rows) {
  if (!rows) return {};
  return std::move(*rows);
}

// Awaits the load and writes its result unless it equals the held value.
template <class T>
ui::Task<void> keep_if_changed(ui::Task<T> load, ui::Signal<std::optional<T>> target) {
  T loaded = co_await std::move(load);
  if (target.peek() && *target.peek() == loaded) co_return;
  target.set(std::move(loaded));
}

}  // namespace kestrune::screens::conversations
