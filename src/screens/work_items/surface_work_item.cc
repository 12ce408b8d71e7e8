/*
 * Turns a click on an artifact surface into a stored, queued work item and opens it. The record is
 * built in full before the database is involved, from the captured source and the artifacts
 * selected at that moment. The job then inserts it together with a "created" event, and only after
 * success does the record reach the workspace and are the lists reloaded.
 */
#include "screens/work_items/surface_work_item.h"

#include "db/async.h"
#include "screens/work_items/surface_presets.h"
#include "screens/work_items/work_item_status.h"
#include "screens/work_items/work_item_writes.h"
#include "ui/display_helpers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrune::screens::work_items {

std::string surface_work_item_title(std::string_view mode, std::string_view label) {
  return ui::humanize_label(mode) + ": " + std::string(label);
}

std::vector<int64_t> surface_source_ids(int64_t artifact_id, const std::vector<backend::ArtifactRecord>& selected) {
  // Seeding the list with the artifact itself keeps it first and lets the search below drop it
  // from the selection: artifact 7 with 3, 7, 3, 9 selected gives 7, 3, 9.
  std::vector<int64_t> ids{artifact_id};
  for (const auto& a : selected) {
    if (std::find(ids.begin(), ids.end(), a.id) == ids.end()) ids.push_back(a.id);
  }
  return ids;
}

ui::Task<void> create_work_item_from_surface_task(SurfaceSource source, WorkspaceState ws) {
  const ArtifactSurfacePreset preset = artifact_surface_preset(source.mode, source.kind);
  const std::vector<int64_t> ids = surface_source_ids(source.artifact_id, ws.selected_artifacts.peek());
  backend::WorkItemRecord item = new_work_item_record(
      0, source.conversation_id, surface_work_item_title(source.mode, source.label), std::string(preset.description),
      source.mode, source.domain, std::string(preset.prompt), artifact_ids_json(ids));
  // The job works on its own copy, because `item` is still needed afterwards to take the new id.
  auto job = [w = item](db::Connection& c) {
    return in_one_commit(c, [&]() -> Result<int64_t> {
      auto id = backend::create_work_item(c, w.conversation_id, w.title, w.brief, "queued", w.surface_kind,
                                          w.assigned_domain, w.prompt, w.source_artifact_ids_json, std::nullopt);
      // The event needs the new id, so a failed insert returns before it. The event's own result
      // is dropped and does not decide the outcome.
      if (!id) return id;
      (void)backend::add_work_item_event(c, *id, std::nullopt, "created", std::string("queued"),
                                         std::string("Work item created from an artifact surface."), std::nullopt);
      return id;
    });
  };
  auto created = co_await db::run(ws.database, std::move(job));
  if (!created) co_return;
  // The record was built with id 0 and must get the stored id before it is moved into the signal.
  item.id = *created;
  ws.workspace_work_item.set(std::move(item));
  reload_work_item_lists(ws);
}

}  // namespace kestrune::screens::work_items
