// ExecutionTracePanel: the latest execution runs of one context, the selected
// run with its outcome, and that run's events as a timeline filtered by kind.
// A view: its host hands it the texts, the rows, its own selected-run signal
// (read to mark the run, written when the user picks one) and two loading
// flags; the panel keeps only the active filter and the events whose raw
// details are open.
#pragma once

#include "backend/execution_runs.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::execution_trace {

using SelectedRunId = ui::Signal<std::optional<int64_t>>;

struct ExecutionTracePanelProps {
  std::string panel_title;
  std::string panel_description;
  std::string empty_title;
  std::string empty_description;
  std::vector<backend::ExecutionRunRecord> runs;      // shown in this order
  std::vector<backend::ExecutionEventRecord> events;  // of the selected run
  SelectedRunId selected_run_id;
  bool runs_loading = false;    // the host's runs have no value yet
  bool events_loading = false;  // the host's events have no value yet
  bool operator==(const ExecutionTracePanelProps&) const = default;
};
ui::Element ExecutionTracePanel(const ExecutionTracePanelProps& props);

void on_trace_run_select(const SelectedRunId& selected_run_id, int64_t run_id);
void on_trace_filter_select(const ui::Signal<std::string>& active_filter, std::string key);
// Closes the event's raw details when open, opens them otherwise.
void on_trace_raw_toggle(const ui::Signal<std::vector<int64_t>>& expanded_event_ids, int64_t event_id);

}  // namespace kestrune::screens::execution_trace
