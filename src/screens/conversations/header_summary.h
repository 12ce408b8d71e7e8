// What the chat header says, derived on every render from the screen's state:
// the label, title and description, the route and personality read back from
// the selected run's first "orchestration_decision" event, the run chip and the
// failed-run notice of that same run (the latest one while none is selected),
// so that header, notice and trace timeline never tell two stories. Pure;
// malformed decision data only leaves labels out.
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

// The run the header speaks of: the selected one, else the latest (runs are newest first).
const backend::ExecutionRunRecord* header_run(const std::vector<backend::ExecutionRunRecord>& runs,
                                              const std::optional<int64_t>& selected_run_id);
ChipLook run_chip(const backend::ExecutionRunRecord* run);
// The run's error, only when the run ended in failure: a run the user stopped
// ("cancelled") or one that completed has no failure to report.
std::optional<std::string> failed_run_notice(const backend::ExecutionRunRecord* run);
// "Latest Run Failed" when the run is the newest, else "Selected Run Failed".
std::string failed_run_heading(const std::vector<backend::ExecutionRunRecord>& runs,
                               const backend::ExecutionRunRecord* run);

}  // namespace kestrune::screens::conversations
