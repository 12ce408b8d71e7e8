// The chat's left column: a new-conversation button, the conversation list
// with selection and deletion, and the GPU load card. Deleting a conversation
// also removes the stored files no other message names.
#pragma once

#include "backend/conversations.h"
#include "db/database.h"
#include "screens/conversations/system_load.h"
#include "ui/async.h"
#include "ui/element.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::conversations {

struct ConversationSidebarProps {
  std::vector<backend::ConversationSummary> conversation_rows;
  ui::Signal<std::optional<int64_t>> selected_conversation_id;
  ui::Resource<std::vector<backend::ConversationSummary>> conversation_list;
  db::Database database;
  bool operator==(const ConversationSidebarProps&) const = default;
};
ui::Element ConversationSidebar(const ConversationSidebarProps& props);

inline constexpr std::chrono::seconds kSystemLoadInterval{5};

ui::Task<void> create_conversation_task(db::Database db, ui::Resource<std::vector<backend::ConversationSummary>> list,
                                        ui::Signal<std::optional<int64_t>> selected);

// `selected_when_drawn` is the selection the row was drawn with; the fallback
// is the first other row. A failed delete changes nothing, files included.
ui::Task<void> delete_conversation_task(db::Database db, int64_t conversation_id,
                                        std::optional<int64_t> selected_when_drawn, std::optional<int64_t> fallback,
                                        ui::Resource<std::vector<backend::ConversationSummary>> list,
                                        ui::Signal<std::optional<int64_t>> selected);

}  // namespace kestrune::screens::conversations
