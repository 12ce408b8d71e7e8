// The plan executor: runs the steps of a master plan in order, each through
// the step runner with up to four attempts, then grounding, optional step
// synthesis and the merge into the run's evidence-first state; folds every
// step's display form into one structured result and ends with the final
// synthesis. A failed step does not stop the plan: it turns the result's
// status to "failed", and later steps and the final synthesis still run. A
// plan in which no step produced anything a reader can use is "failed" too.
#pragma once

#include "engine/engine_services.h"
#include "engine/master_plan.h"
#include "engine/run_record.h"
#include "engine/step_runner.h"
#include "engine/structured_result.h"
#include "engine/synthesis.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

inline constexpr int kMaxStepAttempts = 4;
inline constexpr std::string_view kNothingProducedMessage = "No step of the plan produced a result.";

struct PlanOutcome {
  StructuredResponse response;
  // Why the result is "failed": the first failing step and its reason.
  std::optional<std::string> error;
  // The files each step's result names, with the step's domain and task.
  std::vector<ProducedFile> files;
};

// "task completed.", "done.", "finished." or "success." in any case.
bool is_filler_line(std::string_view text);

// Folds one step's display form into the overall result: files and sources
// once each, every distinct chart, all unknown parts, and messages by the
// filler and findings rules (a later, fuller text replaces what it contains).
void merge_step_display(StructuredResponse& overall, const StructuredResponse& step);

// What a multi-step run reads before its planner call, in one visit to the
// database: the candidates, every gathered supervisor's step setup and the
// synthesizer row, so that its plan's steps need no visit of their own.
struct PlanningRows {
  std::vector<backend::AgentInfo> candidates;
  std::vector<StepSetup> setups;
  SynthesizerSettings step_synthesizer;
  SynthesizerSettings final_synthesizer;
};
boost::asio::awaitable<PlanningRows> read_planning_rows(const db::Database& db);

// `known`: rows read before the plan was made; the plan's domains it lacks are
// read when the plan starts.
boost::asio::awaitable<PlanOutcome> execute_plan(const EngineServices& services, const llm::History& history,
                                                 std::string query, std::vector<MacroTask> plan,
                                                 std::string context_text,
                                                 std::optional<PlanningRows> known = std::nullopt);

}  // namespace kestrune::engine
