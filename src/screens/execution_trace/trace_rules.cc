/*
 * Decides how an event or a status is presented, from its stored strings alone and without keeping
 * state. The small predicates at the top are shared by the filter and the category, but used
 * differently: a filter asks one question, so an event can pass several, while the category takes
 * the first answer that fits.
 */
#include "screens/execution_trace/trace_rules.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "ui/display_helpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>

namespace kestrune::screens::execution_trace {
namespace {

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

// Failure is judged by status and the other kinds by event type or tool name, so a failed event
// belongs to another kind too.
bool is_failure(const backend::ExecutionEventRecord& e) { return is_one_of(e.status, {"error", "failed"}); }
bool is_planning(const backend::ExecutionEventRecord& e) {
  return is_one_of(e.event_type, {"planning", "single_domain_route", "macro_plan", "micro_step"});
}
bool is_tool_type(const backend::ExecutionEventRecord& e) {
  return is_one_of(e.event_type, {"tool_call", "tool_result", "tool_execution"});
}
bool is_synthesis(const backend::ExecutionEventRecord& e) {
  return is_one_of(e.event_type, {"synthesis", "direct_chat", "final_response"});
}
bool is_decision(const backend::ExecutionEventRecord& e) { return e.event_type == "orchestration_decision"; }

}  // namespace

// "all" has no branch of its own: it reaches the final return, as would an unknown key, and
// matches every event.
bool trace_filter_matches(const backend::ExecutionEventRecord& event, std::string_view key) {
  if (key == "decision") return is_decision(event);
  if (key == "planning") return is_planning(event);
  if (key == "synthesis") return is_synthesis(event);
  // A present tool name counts, even an empty one.
  if (key == "tool") return event.tool_name.has_value() || is_tool_type(event);
  if (key == "failure") return is_failure(event);
  return true;
}

std::string trace_event_title(std::string_view event_type) {
  for (const auto& row : kEventTitles) {
    if (row.event_type == event_type) return std::string(row.title);
  }
  return ui::humanize_label(event_type);
}

// The order decides: a failed "tool_call" is "Failure", and a "micro_step" with a tool name is
// "Planning", because the name is consulted only after every type test.
std::string_view trace_event_category(const backend::ExecutionEventRecord& event) {
  if (is_failure(event)) return "Failure";
  if (is_planning(event)) return "Planning";
  if (is_tool_type(event)) return "Tool";
  if (is_synthesis(event)) return "Synthesis";
  if (is_decision(event)) return "Decision";
  if (event.tool_name) return "Tool";
  return "System";
}

std::string_view trace_raw_details_label(const backend::ExecutionEventRecord& event) {
  if (is_decision(event)) return "Decision Payload";
  if (event.tool_name) return "Tool Payload";
  return "Event Details";
}

std::string_view status_badge_classes(std::string_view status) {
  for (const auto& row : kBadgeTones) {
    if (row.status == status) return row.classes;
  }
  return kSlateBadge;
}

std::string_view shown_event_status(std::string_view event_status, std::string_view run_status) {
  auto going = [](std::string_view status) { return is_one_of(status, {"running", "in_progress"}); };
  // In a run that is "failed", a "running" step shows "failed" while a "success" step keeps its
  // status. An empty run status replaces nothing. The result views one of the arguments, so it
  // must not outlive them.
  if (!going(event_status) || going(run_status) || run_status.empty()) return event_status;
  return run_status;
}

std::string trace_details_text(std::string_view details) {
  // Tool output can nest without end; such text is shown as it is.
  if (json_nesting_exceeds(details)) return std::string(details);
  // The false argument makes a parse error yield a discarded value instead of an exception;
  // ordered_json keeps the members in their stored order.
  auto parsed = nlohmann::ordered_json::parse(details, nullptr, false);
  if (parsed.is_discarded()) return std::string(details);
  // Non-ASCII characters are written as they are, and the replace handler keeps dump from throwing
  // on invalid UTF-8.
  return parsed.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool has_text(const std::optional<std::string>& text) { return text && !trim_unicode_view(*text).empty(); }

}  // namespace kestrune::screens::execution_trace
