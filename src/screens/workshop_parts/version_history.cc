/*
 * Draws the snapshot list beside two text panes and words the outcome of a rollback. A click on a
 * row only writes its id to the selection signal; the render that follows marks the row and offers
 * the rollback button. The snapshot's content comes in through the props, so the owner has to
 * supply the text that belongs to the chosen id. The rollback itself is also left to the owner's
 * callback.
 */
#include "screens/workshop_parts/version_history.h"

#include "screens/workshop_parts/save_queue.h"
#include "ui/async.h"

#include <fmt/format.h>

namespace kestrune::screens {

ui::Element VersionHistory(const VersionHistoryProps& props) {
  using namespace ui;
  // A tracked read, so choosing another row renders the box again.
  const int64_t chosen = props.selected_version_id();
  // A copy of the whole text being edited: it follows the typing once it pauses.
  const std::string current = use_settled(props.current_text, kTypingPause);
  std::vector<Element> rows;
  for (const auto& v : props.entries) {
    const bool on = v.id == chosen;
    // The click handler outlives this loop, so it gets copies of the signal and the id, not a
    // reference to the entry.
    auto selected = props.selected_version_id;
    const int64_t id = v.id;
    // Keyed by the row id, which ties each button to its snapshot when the list changes. The time
    // is cut to at most 16 characters, and a missing changelog shows as an empty line.
    rows.push_back(keyed(
        Str(std::to_string(v.id)),
        button(type("button"), test_id("version-row"), data("selected", on ? "true" : "false"),
               cls(on ? "w-full text-left p-3 rounded-xl border border-blue-400 bg-blue-50"
                      : "w-full text-left p-3 rounded-xl border border-slate-200 bg-slate-50 hover:border-slate-400"),
               on_click([selected, id] { selected.set(id); }),
               div(cls("text-xs font-bold text-slate-800 font-mono"), Str(v.version_tag)),
               div(cls("text-[10px] text-slate-500"), Str(v.created_at.to_string().substr(0, 16))),
               div(cls("text-[11px] text-slate-600 line-clamp-2"), Str(v.changelog.value_or(""))))));
  }
  // Tested after the loop, because the placeholder goes into the same vector as the rows.
  if (rows.empty()) {
    rows.push_back(p(cls("text-xs text-slate-500 p-3"), test_id("version-list-empty"), kNoVersionsText));
  }
  auto on_rollback = props.on_rollback;
  Element rollback;
  // Depends on the id alone: the button also shows when the chosen id is not among the entries.
  if (chosen != 0) {
    rollback = button(type("button"), test_id("rollback-snapshot"),
                      cls("px-3 py-1.5 rounded-lg bg-slate-900 text-white text-xs font-bold hover:bg-slate-700"),
                      on_click([on_rollback] { on_rollback(); }), "Rollback to Snapshot");
  }
  const char* pane =
      "min-h-[180px] max-h-[240px] overflow-auto whitespace-pre-wrap break-words rounded-xl "
      "bg-slate-900 text-slate-100 text-[11px] font-mono p-3";
  return div(
      cls("border border-slate-200 rounded-2xl p-4 flex flex-col gap-3"), test_id("version-history"),
      div(cls("flex items-center justify-between"), h3(cls("text-sm font-bold text-slate-800"), "Version History"),
          std::move(rollback)),
      div(cls("flex flex-col lg:flex-row gap-3"),
          div(cls("lg:w-[240px] shrink-0 max-h-48 overflow-y-auto flex flex-col gap-2"), test_id("version-list"),
              std::move(rows)),
          div(cls("flex-1 min-w-0 grid grid-cols-1 md:grid-cols-2 gap-3"),
              div(cls("flex flex-col gap-1 min-w-0"),
                  span(cls("text-[10px] font-bold uppercase tracking-wider text-slate-500"), Str(props.current_title)),
                  pre(cls(pane), test_id("version-current"), Str(current))),
              div(cls("flex flex-col gap-1 min-w-0"),
                  span(cls("text-[10px] font-bold uppercase tracking-wider text-slate-500"), "Selected Snapshot"),
                  pre(cls(pane), test_id("version-snapshot"),
                      Str(props.snapshot_text ? *props.snapshot_text : std::string(kNoSnapshotText)))))));
}

// A list that is not there and an id that is not in it both give the empty tag, which
// rollback_status_text turns into a sentence without a tag.
std::string version_tag_of(const std::optional<std::vector<backend::VersionEntry>>& entries, int64_t id) {
  if (!entries) return {};
  for (const auto& v : *entries) {
    if (v.id == id) return v.version_tag;
  }
  return {};
}

// The failure is tested first, so the tag plays no part in it. After a success, the tag "v7" gives
// "Rolled back to v7." and an empty one gives the general sentence.
std::string rollback_status_text(const Status& restored, std::string_view tag) {
  if (!restored) return fmt::format("Rollback failed: {}", restored.error().to_string());
  if (tag.empty()) return "Rolled back to the chosen snapshot.";
  return fmt::format("Rolled back to {}.", tag);
}

}  // namespace kestrune::screens
