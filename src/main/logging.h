// The log filter of the desktop mode: formatted lines on standard output,
// level INFO unless SPDLOG_LEVEL says more ("debug", "info,db=trace", ...);
// the HTTP client's connection-pool logger always stays at WARN.
#pragma once

#include <string>

namespace kestrune::app {

// The directives the filter is built from, for a SPDLOG_LEVEL value (or none).
std::string log_filter_directives(const char* env_value);

void install_log_filter();

}  // namespace kestrune::app
