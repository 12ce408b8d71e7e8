// The pure rules of the execution trace panel: its filter chips and their
// predicate, the title, category and raw-details label of an event, the
// colours of a status badge and the re-indented raw details. Comparisons are
// exact and case-sensitive.
#pragma once

#include "backend/execution_runs.h"

#include <string>
#include <string_view>

namespace kestrune::screens::execution_trace {

struct TraceFilter {
  std::string_view key;
  std::string_view label;
};
constexpr TraceFilter kTraceFilters[] = {
    {"all", "All"},    {"decision", "Decision"},   {"planning", "Planning"},
    {"tool", "Tools"}, {"synthesis", "Synthesis"}, {"failure", "Failure"},
};

struct EventTitle {
  std::string_view event_type;
  std::string_view title;
};
constexpr EventTitle kEventTitles[] = {
    {"tool_call", "Tool Call"},
    {"tool_result", "Tool Result"},
    {"tool_execution", "Tool Execution"},
    {"synthesis", "Synthesis"},
    {"final_response", "Final Response"},
    {"direct_chat", "Direct Chat Response"},
    {"macro_plan", "Macro Plan"},
    {"micro_step", "Micro Step"},
    {"single_domain_route", "Single-Domain Route"},
    {"orchestration_decision", "Orchestration Decision"},
};

// The badge colour of a status: pill background, text and border classes.
struct BadgeTone {
  std::string_view status;
  std::string_view classes;
};
constexpr std::string_view kRedBadge = "bg-red-50 text-red-700 border-red-200";
constexpr std::string_view kGreenBadge = "bg-emerald-50 text-emerald-700 border-emerald-200";
constexpr std::string_view kBlueBadge = "bg-blue-50 text-blue-700 border-blue-200";
constexpr std::string_view kSlateBadge = "bg-slate-50 text-slate-600 border-slate-200";
constexpr BadgeTone kBadgeTones[] = {
    {"error", kRedBadge},       {"failed", kRedBadge},   {"success", kGreenBadge},
    {"completed", kGreenBadge}, {"running", kBlueBadge}, {"in_progress", kBlueBadge},
};

bool trace_filter_matches(const backend::ExecutionEventRecord& event, std::string_view filter_key);
// The table's title, else the type's words ("direct_chat_started": "Direct Chat Started").
std::string trace_event_title(std::string_view event_type);
// "Failure", "Planning", "Tool", "Synthesis", "Decision" or "System".
std::string_view trace_event_category(const backend::ExecutionEventRecord& event);
// "Decision Payload", "Tool Payload" or "Event Details".
std::string_view trace_raw_details_label(const backend::ExecutionEventRecord& event);
std::string_view status_badge_classes(std::string_view status);
// An event's badge: its stored status, except that a step recorded as still
// going ("running", "in_progress") takes the end state of a run that has ended.
std::string_view shown_event_status(std::string_view event_status, std::string_view run_status);
// JSON re-written with two-space indentation, members in stored order; any
// other text unchanged.
std::string trace_details_text(std::string_view details);
// Not empty after trimming white space.
bool has_text(const std::optional<std::string>& text);

}  // namespace kestrune::screens::execution_trace
