/*
 * Picks badge colours for a status by exact lookup in a small constant table, then renders the
 * humanized status as a rounded label in those colours.
 */
#include "screens/work_items/work_item_cards.h"

#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"

namespace kestrune::screens::work_items {
namespace {

struct StatusTone {
  std::string_view status;
  std::string_view tone;
};
// clang-format off
constexpr StatusTone kStatusTones[] = {
    {"done",        "bg-emerald-50 text-emerald-700 border-emerald-200"},
    {"completed",   "bg-emerald-50 text-emerald-700 border-emerald-200"},
    {"in_progress", "bg-blue-50 text-blue-700 border-blue-200"},
    {"running",     "bg-blue-50 text-blue-700 border-blue-200"},
};
// clang-format on
constexpr std::string_view kOtherTone = "bg-amber-50 text-amber-700 border-amber-200";

}  // namespace

// The match is exact and case-sensitive: "running" gives the blue tone, while "Running", an empty
// status or one not in the table falls through to the amber kOtherTone. The returned view points
// into constant string literals, so it stays valid after the call.
std::string_view work_item_status_tone(std::string_view status) {
  for (const auto& row : kStatusTones) {
    if (row.status == status) return row.tone;
  }
  return kOtherTone;
}

ui::Element WorkItemStatusBadge(const WorkItemStatusBadgeProps& props) {
  using namespace ui;
  return span(cls(joined_classes("inline-flex items-center rounded-full border px-2.5 py-1 text-[10px] font-black "
                                 "uppercase tracking-[0.18em] ",
                                 work_item_status_tone(props.status))),
              test_id("work-item-status-badge"), humanize_label(props.status));
}

}  // namespace kestrune::screens::work_items
