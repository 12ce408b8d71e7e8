#include "screens/workflows/workflow_run.h"

#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/workflows.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "engine/engine_entry.h"
#include "engine/structured_result.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace kestrune::screens::workflows {
namespace {

using backend::WorkflowStepRecord;
using backend::WorkflowStepRunOutcome;

struct LoadedWorkflow {
  backend::WorkflowRecord workflow;
  std::vector<WorkflowStepRecord> enabled_steps;
};

Result<LoadedWorkflow> load_workflow(db::Connection& c, int64_t workflow_id) {
  auto workflow = backend::get_workflow(c, workflow_id);
  if (!workflow) return workflow.error();
  auto steps = backend::list_workflow_steps(c, workflow_id);
  if (!steps) return steps.error();
  LoadedWorkflow out{std::move(*workflow), {}};
  for (auto& step : *steps) {
    if (step.enabled) out.enabled_steps.push_back(std::move(step));
  }
  return out;
}

// The rows of one run that are still "running", for the close after an error.
struct OpenRows {
  int64_t run_id = 0;
  bool run_open = false;
  std::optional<int64_t> step_run_id;
};

// Whether a visit left the run going or closed it (the run id is then the result).
enum class Next { kGoOn, kClosed };

struct StepEnd {
  Next next = Next::kGoOn;
  std::string output;
};

// Runs a visit's statements; when they fail after the run row exists, closes
// what is still open "failed" with the error's text. The close is best effort:
// the error returned is the first one either way.
//
// A visit's statements share one transaction, committed whatever they
// returned: a refused statement undoes only itself, so the rows end as they
// would statement by statement, with one commit instead of several.
template <class Body>
auto guarded(db::Connection& c, OpenRows& rows, Body&& body) {
  auto tx = db::Transaction::begin(c);
  auto result = body();
  if (!result && rows.run_open) {
    // Marks on a path that already failed: the caller reports the first error.
    const std::string text = result.error().to_string();
    if (rows.step_run_id) {
      (void)backend::finish_workflow_step_run(c, *rows.step_run_id, WorkflowStepRunOutcome{"failed", {}, {}, text});
    }
    (void)backend::fail_workflow_run(c, rows.run_id, text);
  }
  if (tx) {
    if (auto committed = tx->commit(); !committed && result) return decltype(result)(committed.error());
  }
  return result;
}

Result<Next> close_run_failed(db::Connection& c, OpenRows& rows, const std::string& text) {
  if (auto st = backend::fail_workflow_run(c, rows.run_id, text); !st) return st.error();
  rows.run_open = false;
  return Next::kClosed;
}

Result<Next> close_step_failed(db::Connection& c, OpenRows& rows, const WorkflowStepRunOutcome& outcome) {
  if (auto st = backend::finish_workflow_step_run(c, *rows.step_run_id, outcome); !st) return st.error();
  rows.step_run_id.reset();
  return close_run_failed(c, rows, *outcome.error_message);
}

Result<Next> open_run(db::Connection& c, OpenRows& rows, const LoadedWorkflow& loaded, int64_t workflow_id,
                      int64_t& conversation_id) {
  if (auto st = backend::insert_workflow_run(c, rows.run_id, workflow_id); !st) return st.error();
  rows.run_open = true;
  if (loaded.enabled_steps.empty()) return close_run_failed(c, rows, "Workflow has no enabled steps.");
  auto conversation = backend::create_conversation(c, fmt::format("Workflow Run: {}", loaded.workflow.name));
  if (!conversation) {
    return close_run_failed(
        c, rows, fmt::format("Failed to create workflow conversation: {}", conversation.error().to_string()));
  }
  conversation_id = *conversation;
  if (auto st = backend::set_workflow_run_conversation(c, rows.run_id, conversation_id); !st) return st.error();
  return Next::kGoOn;
}

Result<Next> begin_step(db::Connection& c, OpenRows& rows, int64_t conversation_id, const WorkflowStepRecord& step,
                        int64_t step_run_id, const std::string& prompt) {
  if (auto st = backend::insert_workflow_step_run(c, step_run_id, rows.run_id, step.id, step.step_order); !st) {
    return st.error();
  }
  rows.step_run_id = step_run_id;
  if (auto stored = backend::add_message(c, conversation_id, "user", prompt, false); !stored) {
    const std::string text =
        fmt::format("Failed to persist workflow step {} input: {}", step.step_order, stored.error().to_string());
    return close_step_failed(c, rows, WorkflowStepRunOutcome{"failed", {}, {}, text});
  }
  return Next::kGoOn;
}

// The step's outcome from its own execution run; no run reads as completed
// with the reply as output. The status views the run's text: keep `run` alive.
WorkflowStepRunOutcome judge_step(const std::optional<backend::ExecutionRunRecord>& run, std::string reply) {
  WorkflowStepRunOutcome outcome{"completed", {}, std::move(reply), {}};
  if (!run) return outcome;
  outcome.status = run->status;
  outcome.execution_run_id = run->id;
  if (run->error_message && !is_unicode_blank(*run->error_message)) outcome.error_message = run->error_message;
  if (run->final_response && !is_unicode_blank(*run->final_response)) outcome.output = run->final_response;
  return outcome;
}

Result<StepEnd> end_step(db::Connection& c, OpenRows& rows, int64_t conversation_id, const WorkflowStepRecord& step,
                         const std::string& reply, std::optional<int64_t> execution_run_id) {
  if (auto stored = backend::add_message(c, conversation_id, "assistant", reply, false); !stored) {
    const std::string text =
        fmt::format("Failed to persist workflow step {} output: {}", step.step_order, stored.error().to_string());
    auto closed = close_step_failed(c, rows, WorkflowStepRunOutcome{"failed", {}, {}, text});
    if (!closed) return closed.error();
    return StepEnd{Next::kClosed, {}};
  }
  std::optional<backend::ExecutionRunRecord> run;
  if (execution_run_id) {
    auto found = backend::find_execution_run(c, *execution_run_id);
    if (!found) return found.error();
    run = std::move(*found);
  }
  WorkflowStepRunOutcome outcome = judge_step(run, reply);
  // The engine answers with its structured result: the run shows its words.
  if (auto words = engine::structured_result_message_text(*outcome.output)) outcome.output = std::move(*words);

  if (outcome.status == "failed") {
    if (!outcome.error_message) {
      outcome.error_message =
          fmt::format("Workflow step {} failed without a detailed execution error.", step.step_order);
    }
    auto closed = close_step_failed(c, rows, outcome);
    if (!closed) return closed.error();
    return StepEnd{Next::kClosed, {}};
  }
  // Any other word ("cancelled", "Failed", "running") counts as done.
  outcome.status = "completed";
  outcome.error_message.reset();
  if (auto st = backend::finish_workflow_step_run(c, *rows.step_run_id, outcome); !st) return st.error();
  rows.step_run_id.reset();
  return StepEnd{Next::kGoOn, std::move(*outcome.output)};
}

}  // namespace

std::string workflow_step_prompt(std::string_view workflow_name, int64_t step_order, std::string_view step_name,
                                 std::string_view prompt) {
  return fmt::format("Workflow: {}\nStep {} - {}\n\n{}", workflow_name, step_order, step_name, prompt);
}

boost::asio::awaitable<Result<int64_t>> run_workflow(db::Database db, llm::Client client, int64_t workflow_id,
                                                     engine::QueryRunner engine, RunProgress on_progress) {
  auto progressed = [&on_progress] {
    if (on_progress) on_progress();
  };
  // Every visit below captures by reference only (see db/async.h).
  auto loaded = co_await db::run(db, [&](db::Connection& c) { return load_workflow(c, workflow_id); });
  if (!loaded) co_return loaded.error();

  OpenRows rows;
  rows.run_id = db.next_id();
  int64_t conversation_id = 0;
  auto opened = co_await db::run(db, [&](db::Connection& c) {
    return guarded(c, rows, [&] { return open_run(c, rows, *loaded, workflow_id, conversation_id); });
  });
  if (!opened) co_return opened.error();
  if (*opened == Next::kClosed) co_return rows.run_id;

  // One visit between two engine calls: it closes the step just answered,
  // then opens the next one (or completes the run after the last).
  struct Answered {
    const WorkflowStepRecord* step;
    std::string reply;
    std::optional<int64_t> execution_run_id;
  };
  std::optional<Answered> answered;
  std::string last_output;
  const auto& steps = loaded->enabled_steps;
  for (size_t i = 0; i <= steps.size(); ++i) {
    const WorkflowStepRecord* next = i < steps.size() ? &steps[i] : nullptr;
    const int64_t step_run_id = next ? db.next_id() : 0;
    const std::string prompt =
        next ? workflow_step_prompt(loaded->workflow.name, next->step_order, next->name, next->prompt) : "";
    auto visited = co_await db::run(db, [&](db::Connection& c) {
      return guarded(c, rows, [&]() -> Result<Next> {
        if (answered) {
          auto ended = end_step(c, rows, conversation_id, *answered->step, answered->reply, answered->execution_run_id);
          if (!ended) return ended.error();
          if (ended->next == Next::kClosed) return Next::kClosed;
          last_output = std::move(ended->output);
        }
        if (next) return begin_step(c, rows, conversation_id, *next, step_run_id, prompt);
        if (auto st = backend::complete_workflow_run(c, rows.run_id, last_output); !st) return st.error();
        rows.run_open = false;
        return Next::kClosed;
      });
    });
    if (!visited) co_return visited.error();
    if (*visited == Next::kClosed) co_return rows.run_id;
    progressed();

    // run_query fills the outcome's run id and still tells this callback.
    engine::EngineOptions options;
    options.on_run_opened = [&progressed](int64_t) { progressed(); };
    auto asking = engine(db, client, prompt, conversation_id, std::move(options));
    engine::QueryOutcome outcome = co_await std::move(asking);
    answered = Answered{next, std::move(outcome.reply), outcome.run_id};
  }
  co_return rows.run_id;
}

}  // namespace kestrune::screens::workflows
