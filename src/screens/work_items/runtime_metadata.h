// The runtime metadata of a work item: the small JSON document in its
// `metadata_json` column that records how its latest run (or manual status
// change) went. One writer produces the stored form (five keys, fixed order,
// compact); readers are strict, and every caller that only displays falls back
// to "nothing known" when the text is absent or unreadable.
#pragma once

#include "backend/date_time.h"
#include "backend/work_items.h"
#include "core/error.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::work_items {

inline constexpr size_t kResponseExcerptChars = 220;

struct WorkItemRuntimeMetadata {
  std::optional<int64_t> latest_run_id;
  std::optional<std::string> latest_run_status;
  std::optional<std::vector<int64_t>> latest_artifact_ids;
  std::optional<std::string> latest_response_excerpt;
  std::optional<std::string> last_executed_at;
  friend bool operator==(const WorkItemRuntimeMetadata&, const WorkItemRuntimeMetadata&) = default;
};

// The stored form; the excerpt is the response's first 220 characters.
std::string write_work_item_runtime_metadata(std::optional<int64_t> latest_run_id,
                                             std::optional<std::string> latest_run_status,
                                             std::vector<int64_t> latest_artifact_ids, std::string response_text,
                                             std::string last_executed_at);

// An object (missing or null keys are absent, other keys skipped) or an array
// of the five values in order. A key given twice, a wrong type, malformed JSON
// or anything but white space after the value is an error.
Result<WorkItemRuntimeMetadata> read_work_item_runtime_metadata_json(std::string_view text);

// All fields absent when the column is empty or unreadable.
WorkItemRuntimeMetadata work_item_runtime_metadata(const backend::WorkItemRecord& work_item);

// The source artifact ids (duplicates kept), then the latest run's ids that
// are not yet in the list.
std::vector<int64_t> work_item_artifact_ids(const backend::WorkItemRecord& work_item);

// "YYYY-MM-DD HH:MM:SS", then ".fff", ".ffffff" or ".fffffffff" (the fewest
// digits that hold the fraction exactly) unless the fraction is zero.
std::string metadata_time_text(const backend::DateTime& time);
// The current UTC time at 100-nanosecond resolution, in that form.
std::string metadata_time_now();

// Keeps the opened work item in step with a status write made here: when it
// is the work item `id`, its status and metadata are replaced; otherwise
// nothing changes.
void refresh_selected_work_item(const ui::Signal<std::optional<backend::WorkItemRecord>>& workspace_work_item,
                                int64_t id, std::string status, std::string metadata_json);

}  // namespace kestrune::screens::work_items
