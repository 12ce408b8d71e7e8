// What the chat header says, derived on every render from the screen's state:
// the label, title and description, the route and personality read back from
// the selected run's first "orchestration_decision" event, the run chip of the
// latest run and the failed-run notice of the selected run. Pure; malformed
// decision data only leaves labels out.
#pragma once

#include "backend/conversations.h"
#include "backend/execution_runs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::conversations {

struct DecisionSummary {
  std::optional<std::string> route_label;
  std::optional<std::string> personality_label;
  std::optional<std::string> reason;
  friend bool operator==(const DecisionSummary&, const DecisionSummary&) = default;
};

struct ChipLook {
  std::string tone;
  std::string label;
  friend bool operator==(const ChipLook&, const ChipLook&) = default;
};

DecisionSummary decision_summary(const std::vector<backend::ExecutionEventRecord>& events);

std::string header_label(const std::optional<int64_t>& selected);
std::string header_title(const std::optional<int64_t>& selected,
                         const std::vector<backend::ConversationSummary>& conversations);
std::string header_description(const DecisionSummary& summary, const std::optional<int64_t>& selected);

ChipLook run_chip(const backend::ExecutionRunRecord* latest_run);
std::optional<std::string> failed_run_notice(const backend::ExecutionRunRecord* selected_run);

}  // namespace kestrune::screens::conversations
