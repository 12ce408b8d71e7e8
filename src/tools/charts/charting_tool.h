// The native chart tool "charting": reads a ChartRequest from the tool input,
// proves that it can be drawn, and answers with the request as compact JSON
// (members chart_type, title, labels, data). The SVG is not kept: the chart
// view renders it again from the stored request.
#pragma once

#include "tools/common/tool_result.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kestrune::tools {

// `tool_name` is the tool row's name, used in ExecutionFailed when the
// request cannot be drawn. Prints "📊 CHARTING INPUT: {}" with the chart text.
ToolResult run_charting_tool(std::string_view tool_name, const nlohmann::ordered_json& args);

}  // namespace kestrune::tools
