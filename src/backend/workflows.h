// Workflows: named, ordered prompts that the run executor feeds to the engine,
// with one run row per execution and one step-run row per executed step.
// Deleting a workflow takes its steps, runs and step runs with it (cascading
// foreign keys). Every operation is one visit of the connection; the ones of
// several statements stop at the first error.
#pragma once

#include "backend/date_time.h"
#include "backend/execution_runs.h"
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

// Most recently updated first, then most recently created.
Result<std::vector<WorkflowRecord>> list_workflows(db::Connection& conn);
// A missing row is an error ("Workflow {} not found.").
Result<WorkflowRecord> get_workflow(db::Connection& conn, int64_t workflow_id);
// A "New Workflow" draft with a manual trigger; returns its id.
Result<int64_t> create_workflow(db::Connection& conn);
// An unknown id deletes nothing and is no error.
Status delete_workflow(db::Connection& conn, int64_t workflow_id);

// Appends "Step {n}" after the highest order (disabled steps count) and
// touches the workflow; returns the new step's id.
Result<int64_t> add_workflow_step(db::Connection& conn, int64_t workflow_id);
// Deletes the step and renumbers the workflow's remaining steps 1..n in list
// order, in one transaction. An unknown id deletes and renumbers nothing.
Status delete_workflow_step(db::Connection& conn, int64_t step_id);

// The run with that id, if there is one.
Result<std::optional<WorkflowRunRecord>> find_workflow_run(db::Connection& conn, int64_t workflow_run_id);
// Newest first.
Result<std::vector<WorkflowRunRecord>> list_workflow_runs(db::Connection& conn, int64_t workflow_id);
// The newest execution runs of the run's conversation (at least one row is
// asked for); a run without conversation has none.
Result<std::vector<ExecutionRunRecord>> list_workflow_run_executions(db::Connection& conn, int64_t workflow_run_id,
                                                                     int64_t limit);
// By step order.
Result<std::vector<WorkflowStepRunRecord>> list_workflow_step_runs(db::Connection& conn, int64_t workflow_run_id);

// The executor's writes. A run and a step run start "running".
Status insert_workflow_run(db::Connection& conn, int64_t workflow_run_id, int64_t workflow_id);
Status set_workflow_run_conversation(db::Connection& conn, int64_t workflow_run_id, int64_t conversation_id);
Status insert_workflow_step_run(db::Connection& conn, int64_t step_run_id, int64_t workflow_run_id,
                                int64_t workflow_step_id, int64_t step_order);

// How a step run ends: "completed" or "failed", with what it produced.
struct WorkflowStepRunOutcome {
  std::string_view status;
  std::optional<int64_t> execution_run_id;
  std::optional<std::string> output;
  std::optional<std::string> error_message;
};
Status finish_workflow_step_run(db::Connection& conn, int64_t step_run_id, const WorkflowStepRunOutcome& outcome);
Status complete_workflow_run(db::Connection& conn, int64_t workflow_run_id, std::string_view summary);

}  // namespace kestrune::backend
