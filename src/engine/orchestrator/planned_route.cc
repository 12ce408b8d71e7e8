/*
 * Answers a query with a single model call. The domain's supervisor row is read first, since its
 * settings may replace those of the chat agent; then the model is resolved, the chat turns are
 * built and the call is made. The reply is parsed as agent output and rendered into the run's
 * answer, while a failed call becomes a failed answer instead of an error to the caller.
 */
#include "engine/orchestrator/planned_route.h"

#include "backend/row_decode.h"
#include "db/async.h"
#include "engine/orchestrator/agent_output.h"
#include "engine/orchestrator/direct_chat.h"
#include "engine/orchestrator/direct_reply.h"
#include "engine/orchestrator/display_format.h"
#include "engine/orchestrator/model_choice.h"

namespace kestrune::engine {

namespace {

// What the one step takes of its domain's supervisor.
struct StepSupervisor {
  // Null and empty text are treated alike for the instructions and the model: both leave the chat
  // agent's value in force.
  std::optional<std::string> instructions;
  std::optional<std::string> model;
  bool hide_evidence = false;
  std::optional<std::string> report_style;
};

boost::asio::awaitable<std::optional<StepSupervisor>> find_step_supervisor(const db::Database& db,
                                                                           std::string domain) {
  // The job owns its copy of the domain, so it refers to nothing in this coroutine's frame while
  // it runs.
  auto job = [domain = std::move(domain)](db::Connection& c) -> std::optional<StepSupervisor> {
    auto row = backend::query_first_row(
        c, "SELECT instructions, model, hide_evidence, report_style FROM supervisors WHERE domain = ?",
        [](backend::RowDecoder& r) {
          return StepSupervisor{r.opt_text("instructions"), r.opt_text("model"), r.boolean("hide_evidence"),
                                r.opt_text("report_style")};
        },
        domain);
    // A failed read counts as no supervisor.
    return row ? std::move(*row) : std::nullopt;
  };
  auto read = db::run(db, std::move(job));
  co_return co_await std::move(read);
}

}  // namespace

boost::asio::awaitable<RunAnswer> run_planned_route(const EngineServices& services, PlannedRouteInput input) {
  // A decision that names no domain uses the supervisor row of "chat", if there is one.
  const std::string domain = input.decision.domain.value_or("chat");
  auto lookup = find_step_supervisor(services.db, domain);
  const std::optional<StepSupervisor> supervisor = co_await std::move(lookup);

  const backend::AgentInfo chat_agent = choose_chat_agent(input.agents);
  std::string instructions = chat_agent.instructions;
  std::optional<std::string> preferred = chat_agent.model;
  // Instructions and model are overridden independently: a supervisor with a model but empty
  // instructions runs its model with the chat agent's instructions.
  if (supervisor && supervisor->instructions && !supervisor->instructions->empty()) {
    instructions = *supervisor->instructions;
  }
  if (supervisor && supervisor->model && !supervisor->model->empty()) preferred = supervisor->model;
  auto choice = resolve_engine_model(services, std::string(kDirectChatModelSetting),
                                     std::string(kDirectChatFallbackModel), preferred);
  const std::string model = co_await std::move(choice);

  ChatCall turns = chat_call_for(input.history, input.clean_query, input.context_text);
  auto call = services.client.chat(llm::Agent{model, std::move(instructions)}, std::move(turns.history),
                                   std::move(turns.message));
  auto reply = co_await std::move(call);
  // The user gets the worded reply as an assistant message, while the plain error text goes along
  // separately so that the run records the cause and not the wording.
  if (!reply) {
    StructuredResponse failed;
    failed.status = "failed";
    failed.messages.push_back({chat_error_reply(reply.error().to_string()), "assistant"});
    co_return answer_from_response(failed, reply.error().to_string());
  }
  const bool hide_evidence = supervisor && supervisor->hide_evidence;
  // Only a missing supervisor or a null column gives "detailed"; an empty style is passed on as it
  // is.
  const std::string report_style = supervisor && supervisor->report_style ? *supervisor->report_style : "detailed";
  const SupervisorExecutionResult result = parse_agent_output(*reply, hide_evidence, report_style);
  co_return answer_from_response(render_response_markdown(result), result_error(result));
}

}  // namespace kestrune::engine
