// Workflows: named, ordered prompts that the run executor feeds to the engine,
// with one run row per execution and one step-run row per executed step. The
// screens create, delete and list with their own statements and map rows with
// the readers here.
#pragma once

#include "backend/date_time.h"
#include "backend/row_decode.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

struct WorkflowRecord {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::string trigger_type = "manual";
  std::optional<std::string> trigger_config;
  std::string status = "draft";
  DateTime created_at;
  DateTime updated_at;
  friend bool operator==(const WorkflowRecord&, const WorkflowRecord&) = default;
};

struct WorkflowStepRecord {
  int64_t id = 0;
  int64_t workflow_id = 0;
  int64_t step_order = 0;
  std::string name;
  std::string prompt;
  bool enabled = true;
  DateTime created_at;
  DateTime updated_at;
  friend bool operator==(const WorkflowStepRecord&, const WorkflowStepRecord&) = default;
};

struct WorkflowRunRecord {
  int64_t id = 0;
  int64_t workflow_id = 0;
  std::optional<int64_t> conversation_id;
  std::string status;
  std::optional<std::string> summary;
  std::optional<std::string> error_message;
  DateTime created_at;
  std::optional<DateTime> finished_at;
  friend bool operator==(const WorkflowRunRecord&, const WorkflowRunRecord&) = default;
};

struct WorkflowStepRunRecord {
  int64_t id = 0;
  int64_t workflow_run_id = 0;
  int64_t workflow_step_id = 0;
  std::optional<int64_t> execution_run_id;
  int64_t step_order = 0;
  std::string status;
  std::optional<std::string> output;
  std::optional<std::string> error_message;
  DateTime created_at;
  std::optional<DateTime> finished_at;
  friend bool operator==(const WorkflowStepRunRecord&, const WorkflowStepRunRecord&) = default;
};

WorkflowRecord read_workflow(RowDecoder& row);
WorkflowStepRecord read_workflow_step(RowDecoder& row);
WorkflowRunRecord read_workflow_run(RowDecoder& row);
WorkflowStepRunRecord read_workflow_step_run(RowDecoder& row);

// Writes the five editable fields and stamps updated_at.
Status update_workflow(db::Connection& conn, const WorkflowRecord& workflow);

// Saves the step, then marks its workflow as changed; a failed step save
// leaves the workflow untouched.
Status update_workflow_step(db::Connection& conn, const WorkflowStepRecord& step);

// Every step, disabled ones included, by step_order then creation time.
Result<std::vector<WorkflowStepRecord>> list_workflow_steps(db::Connection& conn, int64_t workflow_id);

Status fail_workflow_run(db::Connection& conn, int64_t workflow_run_id, std::string_view error_message);

}  // namespace kestrune::backend
