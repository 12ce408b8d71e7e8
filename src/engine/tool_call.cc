/*
 * Mends the text of an agent's reply in one left-to-right scan, and carries a single tool request
 * from name check to result. A request is looked up among the step's tools by exact name, its
 * input is expanded and logged, the tool runs, and its output or error is wrapped for the caller.
 * The physical flag comes from a fixed list of names and is set only when the tool succeeded.
 */
#include "engine/tool_call.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/grounding.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace kestrune::engine {

namespace {

constexpr std::array<std::string_view, 10> kPhysicalTools = {
    "stealth_search", "web_search",     "document_writer", "charting",     "os_tool",
    "code_executor",  "stealth_browse", "web_browse",      "http_request", "web_extract"};

bool is_letter(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool placeholder_char(char32_t c) { return is_letter(c) || is_numeric(c) || c == '_' || c == ' '; }

// The end (one past "]") of a placeholder whose "[" is at `open`, or npos.
size_t placeholder_end(std::string_view text, size_t open) {
  size_t pos = open + 1;
  // The first character must be a letter, so [1] and ["a"] stay JSON arrays while [E1] counts as a
  // placeholder. A comma is refused further on, so [E1, E2] is left alone too.
  if (pos >= text.size() || !is_letter(next_code_point(text, pos))) return std::string_view::npos;
  while (pos < text.size()) {
    size_t next = pos;
    const char32_t c = next_code_point(text, next);
    if (c == ']') return next;
    if (!placeholder_char(c)) return std::string_view::npos;
    pos = next;
  }
  return std::string_view::npos;
}

}  // namespace

bool is_physical_tool(std::string_view name) {
  return std::find(kPhysicalTools.begin(), kPhysicalTools.end(), name) != kPhysicalTools.end();
}

std::string repair_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool in_string = false;
  bool escaped = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (c == '"') {
      // An escaped quote is part of the string: in "a\"b" only the first and last quotes flip the
      // state.
      if (!escaped) in_string = !in_string;
      out += '"';
      escaped = false;
      continue;
    }
    if (c == '\\') {
      out += '\\';
      // Toggling copes with runs of backslashes: the second of a pair clears the flag, so a quote
      // right after the pair does close the string.
      escaped = !escaped;
      continue;
    }
    escaped = false;
    if (in_string && (c == '\t' || c == '\n' || c == '\r')) {
      // JSON forbids raw control characters inside strings. A carriage return is written as \n as
      // well, so a CR LF pair turns into two \n escapes.
      out += c == '\t' ? "\\t" : "\\n";
      continue;
    }
    if (!in_string && c == '[') {
      const size_t end = placeholder_end(text, start);
      if (end != std::string_view::npos) {
        out += '"';
        out.append(text.substr(start, end - start));
        out += '"';
        // Go on after the "]", or the text just quoted would be copied a second time.
        pos = end;
        continue;
      }
    }
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// The coroutine keeps references to step_tools, state and run_tool, so these must outlive the
// await. The input and the name are taken by value and live in its frame.
boost::asio::awaitable<ToolCallOutcome> execute_tool_call(Json input, std::string tool_name,
                                                          const std::vector<backend::ToolRecord>& step_tools,
                                                          const ExecutionState& state, const ToolRunner& run_tool) {
  auto tool = std::find_if(step_tools.begin(), step_tools.end(),
                           [&](const backend::ToolRecord& t) { return t.name == tool_name; });
  if (tool == step_tools.end()) {
    std::vector<std::string> names;
    for (const auto& t : step_tools) names.push_back(t.name);
    co_return make_stalled_step_result(
        fmt::format("REJECTED | REASON: Tool '{}' not in capability set. Available: [{}]", tool_name,
                    join(names, ", ")),
        fmt::format("Tool {} missing", tool_name));
  }
  Json expanded = expand_evidence_markers(input, state);
  // A diagnostic line stays a line: a report's worth of input would hold the
  // engine up while a terminal takes it in.
  std::string shown = expanded.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (shown.size() > kLoggedInputBytes) {
    // Taken before the text is cut, so the line reports the full size.
    const size_t total = shown.size();
    shown = fmt::format("{}… ({} bytes)", utf8_prefix(shown, kLoggedInputBytes), total);
  }
  std::fputs(fmt::format("🛠️ EXECUTING TOOL: {} with expanded input: {}\n", tool_name, shown).c_str(), stdout);
  std::fflush(stdout);
  // The expanded input is given away here, which is why the log text is made first.
  auto run = run_tool(*tool, std::move(expanded));
  auto result = co_await std::move(run);
  // A tool's error is ordinary output for the agent and does not count as physical, even for a
  // tool on the list.
  if (!result) co_return ToolCallOutput{std::string(kToolErrorPrefix) + result.error().message(), false};
  co_return ToolCallOutput{std::move(*result), is_physical_tool(tool_name)};
}

}  // namespace kestrune::engine
