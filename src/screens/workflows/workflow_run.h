// The workflow run executor: feeds each enabled step of a workflow, in order,
// to the engine as one query in a conversation made for the run, and records
// the run with one step run per step sent. No UI here.
//
// The run ends "completed" with the last step's output as its summary, or
// "failed" with the failure's text: no enabled step, no conversation, a
// message that could not be stored, or a step whose own execution run failed.
// Those outcomes return the run id. A database error returns the error, after
// closing the run (and its current step run) "failed" with the error's text
// as far as the database still lets it.
#pragma once

#include "core/error.h"
#include "db/database.h"
#include "engine/engine_entry.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace kestrune::screens::workflows {

// Told each time the run has written rows a page shows: each visit that begins
// a step (the first also shows the run's own row) or ends one, and each step's
// execution run as the engine opens it. A run's last visit is not told: its
// caller hears the end.
using RunProgress = std::function<void()>;

// "Workflow: {name}\nStep {order} - {step name}\n\n{prompt}".
std::string workflow_step_prompt(std::string_view workflow_name, int64_t step_order, std::string_view step_name,
                                 std::string_view prompt);

boost::asio::awaitable<Result<int64_t>> run_workflow(db::Database db, llm::Client client, int64_t workflow_id,
                                                     engine::QueryRunner engine = engine::default_query_runner(),
                                                     RunProgress on_progress = {});

}  // namespace kestrune::screens::workflows
