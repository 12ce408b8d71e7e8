/*
 * Runs a plan's steps in order and merges their results into one response. The supervisors and
 * synthesizer settings are gathered first, from rows the planner already read where possible. Each
 * step is then tried up to a fixed number of times, grounded, optionally synthesized, and folded
 * into the shared execution state and step log, which are passed on to the steps after it. A
 * failing step marks the outcome as failed but does not stop the plan, and a final synthesis pass
 * runs over whatever was collected.
 */
#include "engine/plan_executor.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "engine/candidates.h"
#include "engine/display_format.h"
#include "engine/execution_state.h"
#include "engine/grounding.h"
#include "engine/run_record.h"
#include "engine/step_runner.h"
#include "engine/supervisor_lookup.h"
#include "engine/synthesis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

namespace kestrune::engine {

namespace {

// Whole lines in lower case: is_filler_line trims and lower-cases its text before comparing, so a
// new entry must be written the same way.
constexpr std::array<std::string_view, 4> kFillerLines = {"task completed.", "done.", "finished.", "success."};
constexpr std::array<std::string_view, 3> kFindingsMarkers = {"### Findings", "KNOWLEDGE_FROM_PREVIOUS_STEPS",
                                                              "research results"};

bool has_findings_marker(std::string_view text) {
  return std::any_of(kFindingsMarkers.begin(), kFindingsMarkers.end(),
                     [&](std::string_view m) { return contains(text, m); });
}

template <class T>
void append_new(std::vector<T>& into, const std::vector<T>& from) {
  // Compares against the growing list, so repeats within `from` are dropped too and the first
  // occurrence keeps its place.
  for (const auto& x : from) {
    if (std::find(into.begin(), into.end(), x) == into.end()) into.push_back(x);
  }
}

// Keeps the message list free of repeats and empty phrases. Starting from "Done.", the message
// "Sales rose" replaces it; a later "Done." is dropped, "Sales" is dropped as already contained,
// and "Sales rose in May" takes the place of "Sales rose".
void merge_message(std::vector<MessagePart>& messages, const MessagePart& part) {
  const std::string_view t = trim_unicode_view(part.message);
  if (t.empty()) return;
  auto trimmed = [](const MessagePart& m) { return trim_unicode_view(m.message); };
  if (std::any_of(messages.begin(), messages.end(), [&](const MessagePart& m) { return contains(trimmed(m), t); })) {
    return;
  }
  const bool filler = is_filler_line(t);
  // A real message without a findings marker supersedes earlier ones that carry one. This comes
  // before the filler test because it may empty the list.
  if (!filler && !has_findings_marker(t)) {
    std::erase_if(messages, [](const MessagePart& m) { return has_findings_marker(m.message); });
  }
  // True for an empty list as well, so a first filler line is accepted and remains until real text
  // arrives.
  const bool all_filler =
      std::all_of(messages.begin(), messages.end(), [](const MessagePart& m) { return is_filler_line(m.message); });
  if (filler && !all_filler) return;
  if (!filler && all_filler) {
    messages = {part};
    return;
  }
  // Earlier messages contained in the new one go, so the fuller text remains.
  std::erase_if(messages, [&](const MessagePart& m) { return contains(t, trimmed(m)); });
  messages.push_back(part);
}

// The pointer refers into `setups` and is valid only while that vector is unchanged.
const StepSetup* find_setup(const std::vector<StepSetup>& setups, std::string_view domain) {
  auto it =
      std::find_if(setups.begin(), setups.end(), [&](const StepSetup& s) { return s.supervisor.domain == domain; });
  return it == setups.end() ? nullptr : &*it;
}

// What the executor takes of a step's supervisor; defaults without a row.
struct StepFlags {
  bool found = false;
  bool hide_evidence = false;
  bool bypass_synthesizer = false;
  std::string report_style = "detailed";
};

// What the executor reads of one domain's supervisor: the executor's flags
// and the runner's setup come from the same row.
struct StepReads {
  StepFlags flags;
  Result<StepSetup> setup;
};

// Everything the plan reads before its steps, in one visit to the database
// at the most: each named domain's supervisor and tools, and the synthesizer
// row for the step passes and the final one. Attempts and steps of the same
// domain share them.
struct PlanReads {
  std::map<std::string, StepReads, std::less<>> domains;
  SynthesizerSettings step_synthesizer;
  SynthesizerSettings final_synthesizer;
};

StepReads step_reads_of(Result<StepSetup> setup) {
  // The flags keep their defaults when the setup is an error; the error itself stays in `setup`
  // for the step's failure text.
  StepReads step{{}, std::move(setup)};
  // A missing row and a read error both count as no supervisor.
  if (!step.setup) return step;
  const auto& row = step.setup->supervisor;
  step.flags = {true, row.hide_evidence, row.bypass_synthesizer, row.report_style.value_or("detailed")};
  return step;
}

// The plan's domains that `known` lacks go to the database, and the
// synthesizer row when `known` has not read it: no visit when it has all.
boost::asio::awaitable<PlanReads> read_plan(const db::Database& db, const std::vector<MacroTask>& plan,
                                            std::optional<PlanningRows> known) {
  PlanReads reads;
  std::vector<std::string> missing;
  for (const auto& task : plan) {
    // A domain used by several tasks is looked up once, whether it was found in the known rows or
    // is already on the missing list.
    if (reads.domains.contains(task.domain) ||
        std::find(missing.begin(), missing.end(), task.domain) != missing.end()) {
      continue;
    }
    const auto* setup = known ? find_setup(known->setups, task.domain) : nullptr;
    if (setup) {
      reads.domains.emplace(task.domain, step_reads_of(*setup));
    } else {
      missing.push_back(task.domain);
    }
  }
  if (known && missing.empty()) {
    reads.step_synthesizer = std::move(known->step_synthesizer);
    reads.final_synthesizer = std::move(known->final_synthesizer);
    co_return reads;
  }
  // `read_synthesizer` is taken from whether planning rows were passed at all: with them, the job
  // loads only the missing supervisors.
  auto job = [missing = std::move(missing), read_synthesizer = !known](db::Connection& c) {
    PlanReads more;
    for (const auto& domain : missing) more.domains.emplace(domain, step_reads_of(load_step_setup(c, domain)));
    if (read_synthesizer) {
      more.step_synthesizer = read_synthesizer_settings(c, SynthesisPass::Step);
      more.final_synthesizer = read_synthesizer_settings(c, SynthesisPass::Final);
    }
    return more;
  };
  auto read = db::run(db, std::move(job));
  PlanReads more = co_await std::move(read);
  // The two maps share no key, since a domain is listed as missing only when the first map lacks
  // it, so merge moves all entries over.
  reads.domains.merge(more.domains);
  // The job left the settings at their defaults in this case; the known ones are put in before
  // both are moved on.
  if (known) {
    more.step_synthesizer = std::move(known->step_synthesizer);
    more.final_synthesizer = std::move(known->final_synthesizer);
  }
  reads.step_synthesizer = std::move(more.step_synthesizer);
  reads.final_synthesizer = std::move(more.final_synthesizer);
  co_return reads;
}

// Something a reader can use: a message that is not filler, a file, a chart or a source.
bool has_content(const StructuredResponse& display) {
  const bool says_something = std::any_of(display.messages.begin(), display.messages.end(), [](const MessagePart& m) {
    return !is_unicode_blank(m.message) && !is_filler_line(m.message);
  });
  return says_something || !display.artifacts.empty() || !display.attachments.empty() || !display.charts.empty() ||
         !display.sources.empty();
}

}  // namespace

// Reads the candidates, the setups and both synthesizer settings in one job on one connection.
// Passing the result to execute_plan spares it a database visit when the plan names no domain
// outside these rows.
boost::asio::awaitable<PlanningRows> read_planning_rows(const db::Database& db) {
  auto job = [](db::Connection& c) {
    GatheredSupervisors gathered = gather_supervisors(c);
    return PlanningRows{std::move(gathered.candidates), std::move(gathered.setups),
                        read_synthesizer_settings(c, SynthesisPass::Step),
                        read_synthesizer_settings(c, SynthesisPass::Final)};
  };
  auto read = db::run(db, std::move(job));
  co_return co_await std::move(read);
}

bool is_filler_line(std::string_view text) {
  const std::string lower = unicode_lower(trim_unicode_view(text));
  return std::find(kFillerLines.begin(), kFillerLines.end(), lower) != kFillerLines.end();
}

// Folds one step's display into the overall response. Files, charts and messages are deduplicated
// and sources are matched by description alone, while unknown parts are appended as they come. The
// status is left alone; execute_plan sets it through its `fail` helper.
void merge_step_display(StructuredResponse& overall, const StructuredResponse& step) {
  append_new(overall.artifacts, step.artifacts);
  append_new(overall.attachments, step.attachments);
  for (const auto& s : step.sources) {
    const bool seen = std::any_of(overall.sources.begin(), overall.sources.end(),
                                  [&](const SourcePart& o) { return o.description == s.description; });
    if (!seen) overall.sources.push_back(s);
  }
  // Whole charts are compared: untitled charts of different steps all stay.
  append_new(overall.charts, step.charts);
  overall.unknown.insert(overall.unknown.end(), step.unknown.begin(), step.unknown.end());
  for (const auto& m : step.messages) merge_message(overall.messages, m);
}

// Returns an outcome even when steps fail, with the failure in the response status and the error.
// The services and the history are held by reference across every await, so the caller must keep
// both alive until the coroutine ends.
boost::asio::awaitable<PlanOutcome> execute_plan(const EngineServices& services, const llm::History& history,
                                                 std::string query, std::vector<MacroTask> plan,
                                                 std::string context_text, std::optional<PlanningRows> known) {
  const NextRowId next_id = [db = services.db] { return db.next_id(); };
  ExecutionState state;
  PlanOutcome outcome;
  std::string step_log;
  bool produced = false;
  // Earlier findings enter the state as an insight before the first step, so they are in the state
  // that each step is given.
  if (!trim_unicode_view(context_text).empty()) {
    state.insights.push_back("Previous Findings/Context:\n" + context_text);
  }
  auto fail = [&](std::string why) {
    // Each failure sets the status, but only the first reason is kept: if steps 1 and 3 fail, the
    // error names step 1.
    outcome.response.status = "failed";
    if (!outcome.error) outcome.error = std::move(why);
  };

  auto reading = read_plan(services.db, plan, std::move(known));
  const PlanReads reads = co_await std::move(reading);
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::string domain = plan[i].domain;
    // Dereferenced without a check because read_plan enters each domain of the plan, with an error
    // as its setup when the row could not be loaded.
    const StepReads& step = reads.domains.find(domain)->second;
    const StepFlags& flags = step.flags;
    std::optional<SupervisorExecutionResult> result;
    std::string last_failure;
    // Stops at the first attempt that returns a result. A setup error uses up the attempts without
    // calling a model, as the row is not read again.
    for (int attempt = 0; attempt < kMaxStepAttempts && !result; ++attempt) {
      if (!step.setup) {
        last_failure = step.setup.error().to_string();
        continue;
      }
      auto choice = step_model(services, *step.setup);
      std::string model = co_await std::move(choice);
      auto running =
          run_prepared_step(services, *step.setup, std::move(model), history, domain, plan[i].task, state, step_log);
      auto ran = co_await std::move(running);
      if (ran) {
        result = std::move(*ran);
      } else {
        last_failure = ran.error().to_string();
      }
    }
    if (!result) {
      // The planner's error plan fails for want of a supervisor; the user is
      // told why the planner failed, not that a lookup found no row.
      if (domain == kErrorPlanDomain) {
        fail(plan[i].task);
      } else {
        fail(fmt::format("Step {} ({}) failed after {} attempts: {}", i + 1, domain, kMaxStepAttempts, last_failure));
      }
      // Later steps still run; this one adds nothing to the state, the log or the response.
      continue;
    }

    SupervisorExecutionResult compiled = compile_grounded_response(*result, state, next_id);
    compiled.hide_evidence = flags.hide_evidence;
    // A step that produced artifacts skips synthesis, as does one whose supervisor asks for the
    // bypass. Without a supervisor row the bypass flag is off.
    if (!(flags.found && flags.bypass_synthesizer) && compiled.artifacts.empty()) {
      auto synthesizing = synthesize_step(compiled, plan[i].task, flags.report_style, services, reads.step_synthesizer);
      co_await std::move(synthesizing);
    }
    // State and log are updated after the synthesis, so the next step is given this one's final
    // form.
    merge_step_into_state(state, next_id, compiled);
    step_log += fmt::format("\nStep {}: {}", i + 1, compiled.summary);

    const StructuredResponse display = render_response_markdown(compiled);
    if (is_failure_status(display.status)) {
      // A step can return a result and still report failure. It is not retried, and its display is
      // merged below like that of any other step.
      fail(fmt::format("Step {} ({}) failed: {}", i + 1, domain, compiled.error.value_or(compiled.summary)));
    }
    produced = produced || has_content(display);
    // Files are recorded per step with domain and task, so a path that two steps return is listed
    // twice here but once in the response.
    for (const auto* paths : {&display.artifacts, &display.attachments}) {
      for (const auto& path : *paths) outcome.files.push_back({path, domain, plan[i].task});
    }
    merge_step_display(outcome.response, display);
  }
  if (!produced) {
    // "Done." over nothing done would contradict the reason.
    std::erase_if(outcome.response.messages, [](const MessagePart& m) { return is_filler_line(m.message); });
    // If a step has already failed, its reason stays and this call just confirms the status.
    fail(std::string(kNothingProducedMessage));
  }

  // Runs after failures too, over the merged response, so it must come after the last merge and
  // the filler clean-up.
  auto finishing = synthesize_final(outcome.response, history, std::move(query), services, reads.final_synthesizer);
  co_await std::move(finishing);
  co_return outcome;
}

}  // namespace kestrune::engine
