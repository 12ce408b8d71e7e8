// The editing operations of the workflows screen: what each control writes,
// and the tasks that write it. Every task makes one visit to the database,
// drops a failure (the reloaded list shows the old values) and reloads the
// list it changed; no task writes a status text.
#pragma once

#include "backend/workflows.h"
#include "db/database.h"
#include "ui/async.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::workflows {

using WorkflowsResource = ui::Resource<std::vector<backend::WorkflowRecord>>;
using StepsResource = ui::Resource<std::vector<backend::WorkflowStepRecord>>;
using SelectedId = ui::Signal<std::optional<int64_t>>;

// A step order typed into the order field: an optional sign, then decimal
// digits only, within 64 bits; anything below 1 reads as 1. Anything else
// (empty, a lone sign, another character, overflow) is not an order.
std::optional<int64_t> parse_step_order(std::string_view text);

enum class WorkflowField { kName, kDescription, kTriggerType, kStatus };
// The record with one field replaced by a control's text, as typed (the
// controls keep showing what the user typed until it is saved).
backend::WorkflowRecord with_workflow_field(backend::WorkflowRecord workflow, WorkflowField field, std::string text);
// The record as it is written: a blank description is stored as none.
backend::WorkflowRecord stored_workflow(backend::WorkflowRecord workflow);

enum class StepField { kOrder, kName, kPrompt };
// The step with one field replaced; nothing when the order text is no order.
std::optional<backend::WorkflowStepRecord> with_step_field(backend::WorkflowStepRecord step, StepField field,
                                                           std::string text);

// One write each (the workflow as stored_workflow makes it); a failure is
// dropped (the save queue reloads afterwards).
ui::Task<void> save_workflow_task(db::Database db, backend::WorkflowRecord workflow);
ui::Task<void> save_workflow_step_task(db::Database db, backend::WorkflowStepRecord step);

// Inserts a "New Workflow" draft; on success selects it and reloads the list.
ui::Task<void> create_workflow_task(db::Database db, WorkflowsResource workflows, SelectedId selected);
// Deletes the workflow (its steps and runs go with it), clears the selection
// when it held that workflow, and reloads the list.
ui::Task<void> delete_workflow_task(db::Database db, WorkflowsResource workflows, SelectedId selected,
                                    int64_t workflow_id);
ui::Task<void> add_workflow_step_task(db::Database db, StepsResource steps, int64_t workflow_id);
ui::Task<void> delete_workflow_step_task(db::Database db, StepsResource steps, int64_t step_id);

// The click handlers: each starts its task in the clicked component's scope.
void on_new_workflow(db::Database db, WorkflowsResource workflows, SelectedId selected);
void on_delete_workflow(db::Database db, WorkflowsResource workflows, SelectedId selected, int64_t workflow_id);
void on_add_workflow_step(db::Database db, StepsResource steps, int64_t workflow_id);
void on_delete_workflow_step(db::Database db, StepsResource steps, int64_t step_id);

}  // namespace kestrune::screens::workflows
