// The two model passes that turn raw step results into what the user reads.
// The step pass rewrites one step's summary into one professional sentence
// drawn from that step's own result; the final pass reads the whole result
// once and decides the visible answer and whether sources and attachments
// stay. Both use the "synthesizer" agent row when there is one, and both are
// optional improvements: a model error or an unreadable reply leaves the
// result as it was (the step pass still cleans the summary).
#pragma once

#include "db/connection.h"
#include "engine/engine_services.h"
#include "engine/structured_result.h"
#include "llm/chat.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::engine {

enum class SynthesisPass { Step, Final };

struct SynthesizerSettings {
  std::string instructions;
  std::string model;
  friend bool operator==(const SynthesizerSettings&, const SynthesizerSettings&) = default;
};

SynthesizerSettings read_synthesizer_settings(db::Connection& conn, SynthesisPass pass);

// {"findings", "charts", "artifacts", "evidence", "summary", "messages"} of a step result.
Json step_result_json(const SupervisorExecutionResult& result);
std::string step_summary_prompt(std::string_view instructions, std::string_view task,
                                const SupervisorExecutionResult& result, std::string_view report_style);
std::string final_synthesis_prompt(std::string_view query, const StructuredResponse& response);

// A step synthesizer reply as the step's summary: display-cleaned, without
// leading "Professional Summary:" and "Summary:" labels, URLs as "[Source]".
std::string clean_step_summary(std::string_view reply);
// The JSON value of a final synthesizer reply: as it is, inside a code fence,
// or the span between its first "{" and last "}".
std::optional<Json> read_final_reply(std::string_view reply);
void apply_final_reply(StructuredResponse& response, const Json& reply);

// `settings`: the synthesizer row when the caller has read it already (for the pass it runs).
boost::asio::awaitable<void> synthesize_step(SupervisorExecutionResult& result, std::string task,
                                             std::string report_style, const EngineServices& services,
                                             std::optional<SynthesizerSettings> settings = std::nullopt);
boost::asio::awaitable<void> synthesize_final(StructuredResponse& response, const llm::History& history,
                                              std::string query, const EngineServices& services,
                                              std::optional<SynthesizerSettings> settings = std::nullopt);

}  // namespace kestrune::engine
