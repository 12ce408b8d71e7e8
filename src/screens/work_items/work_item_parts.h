// Markup the card header and the panel header share: the work item's pills,
// the latest run's status pill and the footer line of its latest result.
#pragma once

#include "backend/work_items.h"
#include "ui/element.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::work_items {

// The humanized surface kind, then the assigned domain when it is not blank.
void append_work_item_pills(std::vector<ui::Element>& out, const backend::WorkItemRecord& work_item);
// Nothing when the status is absent or blank.
ui::Element run_status_pill(const std::optional<std::string>& status);
// "Run #{}" (with a run id), "{} artifact(s)" (a count above 0), the time (not blank).
ui::Element latest_run_footer(std::optional<int64_t> run_id, size_t artifact_count,
                              const std::optional<std::string>& executed_at);

}  // namespace kestrune::screens::work_items
