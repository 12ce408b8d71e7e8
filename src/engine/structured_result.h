// The structured result: `StructuredResponse` is what the engine stores as an
// assistant message's content, written as compact JSON with its members in
// declared order (every member always present; absent chart members as null).
// `SupervisorExecutionResult` is the engine's in-memory result for one agent
// reply or one run; the engine never writes it, but stored content may hold it,
// so both have readers. Readers accept an object (members in any order, other
// names skipped) or an array of the members in order, and fail as a whole on a
// wrong type, a missing required member or a member given twice.
#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

using Json = nlohmann::ordered_json;

struct MessagePart {
  std::string message;
  std::string role;
  friend bool operator==(const MessagePart&, const MessagePart&) = default;
};

struct SourcePart {
  std::string source;
  std::string link;
  std::string description;
  friend bool operator==(const SourcePart&, const SourcePart&) = default;
};

struct ChartPart {
  std::string chart_type;
  std::optional<std::string> value;
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::vector<double>> data;
  friend bool operator==(const ChartPart&, const ChartPart&) = default;
};

struct UnknownPart {
  Json data;
  std::string type;
  friend bool operator==(const UnknownPart&, const UnknownPart&) = default;
};

struct StructuredResponse {
  std::string status = "completed";
  std::vector<std::string> artifacts;
  std::vector<MessagePart> messages;
  std::vector<SourcePart> sources;
  std::vector<std::string> attachments;
  std::vector<ChartPart> charts;
  std::vector<UnknownPart> unknown;
  friend bool operator==(const StructuredResponse&, const StructuredResponse&) = default;
};

struct SupervisorExecutionResult {
  std::string status;
  std::string summary;
  std::vector<MessagePart> messages;
  std::vector<std::string> evidence;
  std::vector<std::string> artifacts;
  std::vector<ChartPart> charts;
  std::string raw_response;
  std::optional<std::string> report_style;
  std::optional<std::string> error;
  Json extra = Json::object();  // every other member of the reply object, by name
  bool verified = false;
  bool hide_evidence = false;
  friend bool operator==(const SupervisorExecutionResult&, const SupervisorExecutionResult&) = default;
};

// A step result that stopped without useful work: status "stalled", everything
// else empty or false.
SupervisorExecutionResult make_stalled_step_result(std::string summary, std::string raw_response);

// Compact JSON. Invalid UTF-8 in a text is written as U+FFFD, so writing does
// not fail for these records; the Result is kept for callers that store "" on error.
Result<std::string> serialize_structured_response(const StructuredResponse& response);
Json chart_part_to_json(const ChartPart& part);
std::string serialize_chart_part(const ChartPart& part);

Result<StructuredResponse> deserialize_structured_response(std::string_view json_text);
Result<SupervisorExecutionResult> deserialize_supervisor_execution_result(std::string_view json_text);

// Each reads a JSON array of its part.
Result<std::vector<MessagePart>> deserialize_message_part(std::string_view json_text);
Result<std::vector<SourcePart>> deserialize_source_part(std::string_view json_text);
Result<std::vector<ChartPart>> deserialize_chart_part(std::string_view json_text);
Result<std::vector<UnknownPart>> deserialize_unknown_part(std::string_view json_text);

Result<MessagePart> message_part_from_value(const Json& value);
Result<SourcePart> source_part_from_value(const Json& value);
Result<ChartPart> chart_part_from_value(const Json& value);
Result<UnknownPart> unknown_part_from_value(const Json& value);

// The words of a stored answer: when `text` reads as a structured response
// with at least one non-blank message, those messages joined by a blank line;
// otherwise nothing (the caller shows the text as it is).
std::optional<std::string> structured_result_message_text(std::string_view text);

// Parses JSON text, failing on a member name given twice in any object.
Result<Json> parse_json_strict(std::string_view json_text);

}  // namespace kestrune::engine
