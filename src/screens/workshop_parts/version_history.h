// The "Version History" box of the agents and tools workshops: the snapshot
// rows (newest first, chosen by row id since tags repeat within a second),
// the text being edited, the chosen snapshot's content and the rollback
// button while a snapshot is chosen. Every text is shown as text.
#pragma once

#include "backend/versions.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens {

inline constexpr const char* kNoSnapshotText = "Select a snapshot to compare or rollback.";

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

}  // namespace kestrune::screens
