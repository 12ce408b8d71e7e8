// The colours of the workflow screens' status values, compared exactly (no
// case folding, no trimming): a tone word for the editor's metric cards and
// the colour classes of the run history's status pills. The two tables differ
// on purpose: "paused" is a red tone but a blue pill.
#pragma once

#include <string_view>

namespace kestrune::screens::workflows {

struct StatusWord {
  std::string_view status;
  std::string_view word;
};

constexpr StatusWord kWorkflowStatusTones[] = {
    {"error", "red"},     {"failed", "red"},      {"paused", "red"}, {"active", "green"},
    {"success", "green"}, {"completed", "green"}, {"draft", "blue"},
};
constexpr std::string_view kDefaultStatusTone = "slate";

constexpr StatusWord kWorkflowStatusBadges[] = {
    {"error", "bg-red-50 text-red-600"},
    {"failed", "bg-red-50 text-red-600"},
    {"success", "bg-emerald-50 text-emerald-600"},
    {"completed", "bg-emerald-50 text-emerald-600"},
};
constexpr std::string_view kDefaultStatusBadge = "bg-blue-50 text-blue-600";

template <std::size_t N>
constexpr std::string_view status_word(const StatusWord (&table)[N], std::string_view status,
                                       std::string_view fallback) {
  for (const auto& row : table) {
    if (row.status == status) return row.word;
  }
  return fallback;
}

// "red", "green", "blue" or "slate".
constexpr std::string_view workflow_status_tone(std::string_view status) {
  return status_word(kWorkflowStatusTones, status, kDefaultStatusTone);
}

// Background and text classes of a status pill.
constexpr std::string_view workflow_status_badge_class(std::string_view status) {
  return status_word(kWorkflowStatusBadges, status, kDefaultStatusBadge);
}

// The border, background and text classes of a metric card's tone word.
constexpr StatusWord kMetricToneClasses[] = {
    {"red", "border-red-200 bg-red-50 text-red-700"},
    {"green", "border-emerald-200 bg-emerald-50 text-emerald-700"},
    {"blue", "border-blue-200 bg-blue-50 text-blue-700"},
};
constexpr std::string_view metric_tone_classes(std::string_view tone) {
  return status_word(kMetricToneClasses, tone, "border-slate-200 bg-slate-50 text-slate-700");
}

}  // namespace kestrune::screens::workflows
