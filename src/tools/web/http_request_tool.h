// The native tool http_request: one HTTP request described by its arguments
// (method, url, headers, body or json), answered as compact JSON with the
// status, the final address, the content type and the body as plain text.
// Only http and https are spoken, redirects included; header names and
// values are checked so that no value can add a header of its own.
#pragma once

#include "tools/common/tool_args.h"
#include "tools/common/tool_result.h"

#include <boost/asio/awaitable.hpp>

namespace kestrune::tools {

boost::asio::awaitable<ToolResult> run_http_request(Json args, long timeout_ms = 30000);

}  // namespace kestrune::tools
