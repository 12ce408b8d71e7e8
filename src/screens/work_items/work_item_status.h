// Manual changes of a work item: a status set by hand from a card or the
// workspace panel (which replaces the whole runtime metadata), the hand-off
// of a work item to a new queued follow-up, and the investigation prompt for
// a blocked one. The writes ignore their results and the lists reload; the
// tasks run at application scope, so a tab closed meanwhile never leaves a
// status without its event.
#pragma once

#include "backend/work_items.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::work_items {

// The event summary (and metadata excerpt) of a manual change to `status`.
std::string_view manual_status_summary(std::string_view status);

// The follow-up's prompt and the investigation prompt; each has its own
// wording for a work item without a latest result.
std::string handoff_prompt(const backend::WorkItemRecord& work_item);
std::string investigate_prompt(const backend::WorkItemRecord& work_item);
// A compact JSON array of integers ("[]" for none).
std::string artifact_ids_json(const std::vector<int64_t>& ids);

ui::Task<void> set_work_item_status_task(std::string status, WorkspaceState ws, int64_t work_item_id);
// The status buttons of the card and the panel.
void spawn_work_item_status_change(const WorkspaceState& ws, const backend::WorkItemRecord& work_item,
                                   std::string status);

// Creates the queued follow-up of `work_item` and opens it.
ui::Task<void> create_handoff_work_item(backend::WorkItemRecord work_item, WorkspaceState ws);
void on_create_handoff(const WorkspaceState& ws, const backend::WorkItemRecord& work_item);

// Writes the investigation prompt into the composer and opens the work item;
// nothing is sent.
void on_investigate_blocked(const WorkspaceState& ws, const backend::WorkItemRecord& work_item);

// Opens the work item and puts its prompt into the composer.
void use_work_item_in_composer(const WorkspaceState& ws, const backend::WorkItemRecord& work_item);

// Builds the in-memory copy of a row just created, timestamps now (UTC).
backend::WorkItemRecord new_work_item_record(int64_t id, int64_t conversation_id, std::string title,
                                             std::optional<std::string> brief, std::string surface_kind,
                                             std::optional<std::string> assigned_domain, std::string prompt,
                                             std::optional<std::string> source_artifact_ids_json);

}  // namespace kestrune::screens::work_items
