/*
 * Holds the edits of workflows and their steps, from changing one field of a record to the tasks
 * that write it. The field functions are pure: they take a record by value and return the changed
 * copy. The tasks run their statement through db::run; creating, adding and deleting then restart
 * the affected list, while the two save tasks leave that to their caller. The on_ functions start
 * these tasks from event handlers.
 */
#include "screens/workflows/workflow_edits.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "db/async.h"

#include <algorithm>
#include <utility>

namespace kestrune::screens::workflows {

// Orders start at 1, so lower numbers are raised and not refused: "7" gives 7, while "0" and "-3"
// give 1. Text that is not a number, such as "abc", gives nullopt.
std::optional<int64_t> parse_step_order(std::string_view text) {
  auto order = parse_i64_strict(text);
  if (!order) return std::nullopt;
  return std::max<int64_t>(*order, 1);
}

backend::WorkflowRecord with_workflow_field(backend::WorkflowRecord workflow, WorkflowField field, std::string text) {
  switch (field) {
    case WorkflowField::kName:
      workflow.name = std::move(text);
      break;
    case WorkflowField::kDescription:
      workflow.description = std::move(text);
      break;
    case WorkflowField::kTriggerType:
      workflow.trigger_type = std::move(text);
      break;
    case WorkflowField::kStatus:
      workflow.status = std::move(text);
      break;
  }
  return workflow;
}

// A description of only white space is stored as none. Other text is kept as typed, with its outer
// spaces: "  " becomes nullopt, but " hi " stays " hi ".
backend::WorkflowRecord stored_workflow(backend::WorkflowRecord workflow) {
  if (workflow.description && trim_unicode_view(*workflow.description).empty()) workflow.description.reset();
  return workflow;
}

// Returns nullopt only for an order that cannot be parsed, meaning there is no valid record to
// save. Name and prompt accept any text, including an empty one.
std::optional<backend::WorkflowStepRecord> with_step_field(backend::WorkflowStepRecord step, StepField field,
                                                           std::string text) {
  switch (field) {
    case StepField::kOrder: {
      auto order = parse_step_order(text);
      if (!order) return std::nullopt;
      step.step_order = *order;
      break;
    }
    case StepField::kName:
      step.name = std::move(text);
      break;
    case StepField::kPrompt:
      step.prompt = std::move(text);
      break;
  }
  return step;
}

// Blank descriptions are dropped here and not while editing, so the field can still show the
// spaces being typed. The lambda may refer to workflow because parameters live in the coroutine's
// frame across the co_await.
ui::Task<void> save_workflow_task(db::Database db, backend::WorkflowRecord workflow) {
  workflow = stored_workflow(std::move(workflow));
  (void)co_await db::run(db, [&](db::Connection& c) { return backend::update_workflow(c, workflow); });
}

ui::Task<void> save_workflow_step_task(db::Database db, backend::WorkflowStepRecord step) {
  (void)co_await db::run(db, [&](db::Connection& c) { return backend::update_workflow_step(c, step); });
}

ui::Task<void> create_workflow_task(db::Database db, WorkflowsResource workflows, SelectedId selected) {
  auto created = co_await db::run(db, [](db::Connection& c) { return backend::create_workflow(c); });
  if (!created) co_return;  // nothing to select; the list is unchanged
  // The selection is set before the list restarts, so it is no longer empty when the new list
  // arrives and the page does not pick the first workflow instead.
  selected.set(*created);
  workflows.restart();
}

ui::Task<void> delete_workflow_task(db::Database db, WorkflowsResource workflows, SelectedId selected,
                                    int64_t workflow_id) {
  (void)co_await db::run(db, [&](db::Connection& c) { return backend::delete_workflow(c, workflow_id); });
  // Checked after the delete has finished, so a selection made in the meantime is respected.
  // Deleting 4 while 7 is selected leaves 7 selected.
  if (selected.peek() == workflow_id) selected.set(std::nullopt);
  workflows.restart();
}

ui::Task<void> add_workflow_step_task(db::Database db, StepsResource steps, int64_t workflow_id) {
  (void)co_await db::run(db, [&](db::Connection& c) { return backend::add_workflow_step(c, workflow_id); });
  steps.restart();
}

ui::Task<void> delete_workflow_step_task(db::Database db, StepsResource steps, int64_t step_id) {
  (void)co_await db::run(db, [&](db::Connection& c) { return backend::delete_workflow_step(c, step_id); });
  steps.restart();
}

// The spawned lambda is not a coroutine itself. It passes its captures by value to the task, whose
// frame then holds its own copies, so the task does not depend on the lambda or the handler
// staying alive. The functions below follow the same pattern.
void on_new_workflow(db::Database db, WorkflowsResource workflows, SelectedId selected) {
  ui::spawn([db, workflows, selected] { return create_workflow_task(db, workflows, selected); });
}

void on_delete_workflow(db::Database db, WorkflowsResource workflows, SelectedId selected, int64_t workflow_id) {
  ui::spawn(
      [db, workflows, selected, workflow_id] { return delete_workflow_task(db, workflows, selected, workflow_id); });
}

void on_add_workflow_step(db::Database db, StepsResource steps, int64_t workflow_id) {
  ui::spawn([db, steps, workflow_id] { return add_workflow_step_task(db, steps, workflow_id); });
}

void on_delete_workflow_step(db::Database db, StepsResource steps, int64_t step_id) {
  ui::spawn([db, steps, step_id] { return delete_workflow_step_task(db, steps, step_id); });
}

}  // namespace kestrune::screens::workflows
