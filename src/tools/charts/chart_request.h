// ChartRequest: the small JSON record a model writes to ask for a bar, line or
// pie chart, and that the chart view reads back from a message. Readers give
// the JSON reader's message as the error text ("missing field `data`",
// "invalid type: ...", a syntax error); the writer is compact with the members
// in the order chart_type, title, labels, data.
#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

struct ChartRequest {
  std::string chart_type;  // "bar", "line" or "pie"; any text reads, the renderer refuses the rest
  std::string title;
  std::vector<std::string> labels;
  std::vector<double> data;  // one value per label, in label order

  friend bool operator==(const ChartRequest&, const ChartRequest&) = default;
};

// Reads a request from JSON text: an object with the four members (others are
// ignored, a known member given twice is an error) or an array of the four
// values in order. Nothing but white space may surround the value.
Result<ChartRequest> deserialize_chart_request(std::string_view json_text);

// Reads a request from an already parsed value, with the same rules.
Result<ChartRequest> chart_request_from_value(const nlohmann::ordered_json& value);

// The chart tool's lenient reading: the text as above, then, when that fails,
// the text parsed as a JSON value and read from that value. The error is the
// second attempt's.
Result<ChartRequest> read_chart_request_lenient(std::string_view json_text);

// Compact JSON; a non-finite number is written as null.
Result<std::string> serialize_chart_request(const ChartRequest& request);

}  // namespace kestrune::tools
