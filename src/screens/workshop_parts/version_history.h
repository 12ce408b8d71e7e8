// The "Version History" box of the agents and tools workshops: the snapshot
// rows (newest first, chosen by row id since tags repeat within a second),
// the text being edited, the chosen snapshot's content and the rollback
// button while a snapshot is chosen. Every text is shown as text.
#pragma once

#include "backend/versions.h"
#include "core/error.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens {

inline constexpr const char* kNoSnapshotText = "Select a snapshot to compare or rollback.";
inline constexpr const char* kNoVersionsText = "No snapshots published yet.";

struct VersionHistoryProps {
  std::vector<backend::VersionEntry> entries;
  ui::Signal<int64_t> selected_version_id;  // 0: none chosen
  std::string current_title;                // "Current Instructions", "Current Logic"
  std::string current_text;
  std::optional<std::string> snapshot_text;  // none: kNoSnapshotText
  ui::Callback<void()> on_rollback;
  bool operator==(const VersionHistoryProps&) const = default;
};
ui::Element VersionHistory(const VersionHistoryProps& props);

// The tag of the snapshot row `id` ("" when the list no longer has it).
std::string version_tag_of(const std::optional<std::vector<backend::VersionEntry>>& entries, int64_t id);
// The status line after a rollback: it confirms the restored tag, or says why
// nothing was restored; either way it replaces the previous action's text.
std::string rollback_status_text(const Status& restored, std::string_view tag);

}  // namespace kestrune::screens
