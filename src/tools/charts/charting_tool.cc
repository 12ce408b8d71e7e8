/*
 * Runs one chart call from tool arguments to reply: it extracts the text, reads it leniently,
 * draws it once as a test and returns the request rewritten in compact form. A reading failure and
 * a drawing failure give different errors.
 */
#include "tools/charts/charting_tool.h"

#include "core/unicode_text.h"
#include "tools/charts/chart_request.h"
#include "tools/charts/render_chart.h"

#include <fmt/format.h>

#include <cstdio>

namespace kestrune::tools {

namespace {
// The "input" member itself when it is a string, else the JSON text of what
// holds the request.
std::string chart_text_of(const nlohmann::ordered_json& args) {
  if (args.is_object()) {
    if (auto it = args.find("input"); it != args.end()) {
      // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
      return it->is_string() ? it->get<std::string>()
                             : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  return args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

ToolResult run_charting_tool(std::string_view tool_name, const nlohmann::ordered_json& args) {
  const std::string text = trim_unicode(chart_text_of(args));
  fmt::print("📊 CHARTING INPUT: {}\n", text);
  // Flushed so the line is out before drawing starts.
  std::fflush(stdout);

  auto request = read_chart_request_lenient(text);
  if (!request) return invalid_chart_request_from(request.error().message());

  if (auto svg = render_chart(*request); !svg) {
    return ToolRuntimeError::execution_failed(std::string(tool_name), svg.error().message());
  }
  auto written = serialize_chart_request(*request);
  // The chart has already been drawn, so a failed rewrite falls back to the trimmed input.
  if (!written) return text;
  return std::move(*written);
}

}  // namespace kestrune::tools
