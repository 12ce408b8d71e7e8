/*
 * Turns a stored session state into a coloured pill: an exact, case-sensitive search of a small
 * constant table picks the label and tone, and the component renders them as one span.
 */
#include "screens/computer/session_state_badge.h"

namespace kestrune::screens::computer {

namespace {

struct BadgeRow {
  std::string_view state;
  BadgeLook look;
};
constexpr BadgeRow kBadges[] = {
    {"paused", {"Paused", "bg-amber-50 text-amber-700"}},
    {"observing", {"Observing", "bg-slate-100 text-slate-700"}},
    {"trusted_session", {"Trusted Session", "bg-emerald-50 text-emerald-700"}},
    {"approval_session", {"Approval Session", "bg-blue-50 text-blue-700"}},
    {"emergency_stopped", {"Emergency Stop", "bg-red-50 text-red-700"}},
};
// Kept out of the table because it is the fallback and not a state that can be matched.
constexpr BadgeLook kIdle = {"Idle", "bg-slate-100 text-slate-500"};

}  // namespace

BadgeLook session_badge_look(std::string_view state) {
  // "paused" gives the amber "Paused" look; "Paused" or an empty string matches no row and falls
  // through to Idle.
  for (const auto& row : kBadges)
    if (row.state == state) return row.look;
  return kIdle;
}

ui::Element SessionStateBadge(const SessionStateBadgeProps& props) {
  using namespace ui;
  const BadgeLook look = session_badge_look(props.state);
  return span(cls(Str("inline-flex items-center rounded-full px-3 py-1 text-[10px] font-black uppercase "
                      "tracking-widest " +
                      std::string(look.tone))),
              test_id("session-state-badge"), look.label);
}

}  // namespace kestrune::screens::computer
