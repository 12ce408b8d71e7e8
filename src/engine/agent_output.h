// Reading a worker agent's free-text reply. The reply may mix prose, code
// fences and any number of JSON objects (final reports, evidence, charts,
// tool calls, messages). `parse_agent_output` separates the prose from the
// objects, merges the objects and derives one result; it never fails, and a
// worker that only announced what it would do comes back "stalled".
#pragma once

#include "engine/structured_result.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::engine {

SupervisorExecutionResult parse_agent_output(std::string_view reply, bool hide_evidence,
                                             const std::optional<std::string>& report_style);

// Escapes raw TAB, LF and CR inside JSON string literals so that a model's
// multi-line strings parse; text outside strings is left alone.
std::string escape_raw_breaks_in_strings(std::string_view candidate);

// True when the prose announces work instead of reporting it ("I will ...").
bool has_planning_language(std::string_view prose);

}  // namespace kestrune::engine
