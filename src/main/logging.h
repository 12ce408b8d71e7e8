// The log filter: formatted lines, level INFO unless SPDLOG_LEVEL says more
// ("debug", "info,db=trace", ...); the HTTP client's connection-pool logger
// always stays at WARN. The desktop mode logs on standard output; the shell
// logs on standard error, since its standard output carries the answers.
#pragma once

#include <string>

namespace kestrune::app {

// The directives the filter is built from, for a SPDLOG_LEVEL value (or none).
std::string log_filter_directives(const char* env_value);

void install_log_filter();
void install_shell_log_filter();

}  // namespace kestrune::app
