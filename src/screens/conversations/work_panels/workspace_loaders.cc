/*
 * The three list loaders share one shape: a missing id answers an empty list before db::run is
 * reached, otherwise the id goes into a job that queries on the connection db::run supplies. The
 * registry loader has no id to check and always runs its job.
 */
#include "screens/conversations/work_panels/workspace_loaders.h"

#include "db/async.h"
#include "screens/conversations/loaders.h"

#include <utility>

namespace kestrune::screens::conversations {
ui::Task<std::vector<backend::ArtifactRecord>> load_artifacts(db::Database db, std::optional<int64_t> conversation_id) {
  if (!conversation_id) co_return std::vector<backend::ArtifactRecord>{};
  // The id is captured by value, so the job carries its own copy and holds no reference to this
  // coroutine's parameters.
  auto job = [id = *conversation_id](db::Connection& c) {
    return rows_or_empty(backend::list_artifacts(c, id, kArtifactListLimit));
  };
  co_return co_await db::run(db, std::move(job));
}

ui::Task<std::vector<backend::WorkItemRecord>> load_work_items(db::Database db,
                                                               std::optional<int64_t> conversation_id) {
  if (!conversation_id) co_return std::vector<backend::WorkItemRecord>{};
  auto job = [id = *conversation_id](db::Connection& c) {
    return rows_or_empty(backend::list_work_items(c, id, kWorkItemListLimit));
  };
  co_return co_await db::run(db, std::move(job));
}

ui::Task<std::vector<backend::WorkItemEventRecord>> load_work_item_events(db::Database db,
                                                                          std::optional<int64_t> work_item_id) {
  if (!work_item_id) co_return std::vector<backend::WorkItemEventRecord>{};
  auto job = [id = *work_item_id](db::Connection& c) {
    return rows_or_empty(backend::list_work_item_events(c, id, kWorkItemEventLimit));
  };
  co_return co_await db::run(db, std::move(job));
}

ui::Task<backend::RuntimeRegistryStatus> load_registry_status(db::Database db) {
  // Unlike the list loaders, the result is passed on as read, without rows_or_empty.
  auto job = [](db::Connection& c) { return backend::read_runtime_registry_status(c); };
  co_return co_await db::run(db, std::move(job));
}

}  // namespace kestrune::screens::conversations
