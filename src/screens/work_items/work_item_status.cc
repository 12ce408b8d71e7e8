/*
 * Applies changes a user makes by hand and composes the texts that go with them. A status change
 * or hand-off runs as an application task: the database job writes the item and its events
 * together, then the open item is updated and the lists reload. The job captures copies, so the
 * task can move its own values into the screen state afterwards. The composer actions set signals
 * alone and leave the database untouched.
 */
#include "screens/work_items/work_item_status.h"

#include "db/async.h"
#include "screens/work_items/runtime_metadata.h"
#include "screens/work_items/work_item_writes.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

namespace kestrune::screens::work_items {
namespace {

struct StatusSummary {
  std::string_view status;
  std::string_view summary;
};
// clang-format off
constexpr StatusSummary kStatusSummaries[] = {
    {"done",        "Marked done manually from the workspace."},
    {"blocked",     "Marked blocked manually from the workspace."},
    {"in_progress", "Marked in progress manually from the workspace."},
    {"queued",      "Queued again from the workspace."},
};
// clang-format on
constexpr std::string_view kOtherStatusSummary = "Status updated manually from the workspace.";

// The brief is stored on the new item; the two summaries go to events, the first on the item
// handed over and the second on the new one.
constexpr std::string_view kHandoffBrief = "Created as a handoff from an existing work item.";
constexpr std::string_view kHandoffCreatedSummary = "Created a follow-up handoff work item.";
constexpr std::string_view kHandoffItemSummary = "This work item was created as a handoff.";

// The fallback stands in for an absent excerpt; one that is present but empty is used as it is.
std::string latest_result(const backend::WorkItemRecord& w, std::string_view fallback) {
  auto excerpt = work_item_runtime_metadata(w).latest_response_excerpt;
  return excerpt ? std::move(*excerpt) : std::string(fallback);
}

}  // namespace

// The match is exact, so "Done" gets the general text. The returned view points at constants and
// stays valid after the argument is gone.
std::string_view manual_status_summary(std::string_view status) {
  for (const auto& row : kStatusSummaries) {
    if (row.status == status) return row.summary;
  }
  return kOtherStatusSummary;
}

// The status and latest result are those of the record passed in, not a fresh read. The artifacts
// are not named in the text: their ids travel in the follow-up's source_artifact_ids_json.
std::string handoff_prompt(const backend::WorkItemRecord& w) {
  return fmt::format(
      "Continue this work item as a handoff.\n\nOriginal title: {}\nOriginal prompt: {}\nCurrent status: {}\nLatest "
      "result: {}\n\nTake over from here, use the attached work-item context and artifacts, and propose or execute the "
      "next best step.",
      w.title, w.prompt, w.status, latest_result(w, "No latest result summary captured yet."));
}

std::string investigate_prompt(const backend::WorkItemRecord& w) {
  return fmt::format(
      "Investigate why this work item is blocked and propose the next best step.\n\nWork item: {}\nPrompt: {}\nLatest "
      "result: {}",
      w.title, w.prompt, latest_result(w, "No latest result summary available."));
}

// Ids 3 and 7 give "[3,7]".
std::string artifact_ids_json(const std::vector<int64_t>& ids) { return fmt::format("[{}]", fmt::join(ids, ",")); }

backend::WorkItemRecord new_work_item_record(int64_t id, int64_t conversation_id, std::string title,
                                             std::optional<std::string> brief, std::string surface_kind,
                                             std::optional<std::string> assigned_domain, std::string prompt,
                                             std::optional<std::string> source_artifact_ids_json) {
  // One stamp for both fields, so a new record's creation and update times are equal.
  const backend::DateTime stamp = backend::DateTime::now();
  return backend::WorkItemRecord{
      .id = id,
      .conversation_id = conversation_id,
      .title = std::move(title),
      .brief = std::move(brief),
      .status = "queued",
      .surface_kind = std::move(surface_kind),
      .assigned_domain = std::move(assigned_domain),
      .prompt = std::move(prompt),
      .source_artifact_ids_json = std::move(source_artifact_ids_json),
      .metadata_json = std::nullopt,
      .created_at = stamp,
      .updated_at = stamp,
  };
}

ui::Task<void> set_work_item_status_task(std::string status, WorkspaceState ws, int64_t work_item_id) {
  const std::string summary(manual_status_summary(status));
  // No run id and no artifacts are passed, as no run stands behind a manual change. The summary
  // becomes the excerpt, the field latest_result reads, so a later hand-off prompt can quote
  // "Marked done manually from the workspace." as the latest result.
  std::string metadata = write_work_item_runtime_metadata(std::nullopt, status, {}, summary, metadata_time_now());
  auto job = [work_item_id, status, summary, metadata](db::Connection& c) {
    return in_one_commit(c, [&] {
      (void)backend::update_work_item_status(c, work_item_id, status, metadata);
      return backend::add_work_item_event(c, work_item_id, std::nullopt, "status_changed", status, summary, metadata);
    });
  };
  co_await db::run(ws.database, std::move(job));
  // Moving is possible here because the job took its own copies of both strings.
  refresh_selected_work_item(ws.workspace_work_item, work_item_id, std::move(status), std::move(metadata));
  reload_work_item_lists(ws);
}

void spawn_work_item_status_change(const WorkspaceState& ws, const backend::WorkItemRecord& work_item,
                                   std::string status) {
  // The status is copied out of the closure into the task's by-value parameter, so the coroutine
  // does not depend on the closure's lifetime.
  ui::spawn_app(
      [status = std::move(status), ws, id = work_item.id]() { return set_work_item_status_task(status, ws, id); });
}

ui::Task<void> create_handoff_work_item(backend::WorkItemRecord w, WorkspaceState ws) {
  // Id 0 is a placeholder until the insert returns the real one. The follow-up stays in the same
  // conversation and keeps the domain.
  backend::WorkItemRecord follow_up =
      new_work_item_record(0, w.conversation_id, "Handoff: " + w.title, std::string(kHandoffBrief), "handoff",
                           w.assigned_domain, handoff_prompt(w), artifact_ids_json(work_item_artifact_ids(w)));
  auto job = [handed = w.id, f = follow_up](db::Connection& c) {
    return in_one_commit(c, [&]() -> Result<int64_t> {
      auto id = backend::create_work_item(c, f.conversation_id, f.title, f.brief, "queued", f.surface_kind,
                                          f.assigned_domain, f.prompt, f.source_artifact_ids_json, std::nullopt);
      // A failed insert leaves before either event is written. On success both sides get one:
      // handing over item 7 as new item 9 puts "handoff_created" on 7 and "created" on 9.
      if (!id) return id;
      (void)backend::add_work_item_event(c, handed, std::nullopt, "handoff_created", std::string("queued"),
                                         std::string(kHandoffCreatedSummary), std::nullopt);
      (void)backend::add_work_item_event(c, *id, std::nullopt, "created", std::string("queued"),
                                         std::string(kHandoffItemSummary), std::nullopt);
      return id;
    });
  };
  auto created = co_await db::run(ws.database, std::move(job));
  if (!created) co_return;  // nothing else happens, as nothing was created
  // The in-memory record takes the stored id before it is opened, so later actions on the open
  // item address the right row.
  follow_up.id = *created;
  ws.workspace_work_item.set(std::move(follow_up));
  reload_work_item_lists(ws);
}

void on_create_handoff(const WorkspaceState& ws, const backend::WorkItemRecord& work_item) {
  // The record is copied into the closure, since the caller's reference need not outlive the
  // click.
  ui::spawn_app([w = work_item, ws]() { return create_handoff_work_item(w, ws); });
}

void on_investigate_blocked(const WorkspaceState& ws, const backend::WorkItemRecord& work_item) {
  // Replaces the composer's prefill with a prompt about the item, not the item's own prompt; its
  // status stays as it is.
  ws.composer_prefill.set(investigate_prompt(work_item));
  ws.workspace_work_item.set(work_item);
}

// Sets two signals and nothing more: the item's status does not change and no event is recorded.
void use_work_item_in_composer(const WorkspaceState& ws, const backend::WorkItemRecord& work_item) {
  ws.workspace_work_item.set(work_item);
  ws.composer_prefill.set(work_item.prompt);
}

}  // namespace kestrune::screens::work_items
