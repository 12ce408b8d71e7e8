// The workspace loaders of the chat screen: the conversation's newest
// artifacts and latest-updated work items, the opened work item's newest
// events, and the runtime registry status. No selection reads nothing; a
// failed query reads as an empty list, shown as nothing.
#pragma once

#include "backend/settings.h"
#include "backend/work_items.h"
#include "db/database.h"
#include "ui/async.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::screens::conversations {

inline constexpr int64_t kArtifactListLimit = 12;
inline constexpr int64_t kWorkItemListLimit = 20;
inline constexpr int64_t kWorkItemEventLimit = 24;

ui::Task<std::vector<backend::ArtifactRecord>> load_artifacts(db::Database db, std::optional<int64_t> conversation_id);
ui::Task<std::vector<backend::WorkItemRecord>> load_work_items(db::Database db, std::optional<int64_t> conversation_id);
ui::Task<std::vector<backend::WorkItemEventRecord>> load_work_item_events(db::Database db,
                                                                          std::optional<int64_t> work_item_id);
ui::Task<backend::RuntimeRegistryStatus> load_registry_status(db::Database db);

}  // namespace kestrune::screens::conversations
