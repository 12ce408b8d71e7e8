#include "main/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace kestrune::app {

std::string log_filter_directives(const char* env_value) {
  std::string out = "info";
  if (env_value && *env_value) {
    out += ',';
    out += env_value;
  }
  out += ",http.pool=warn";
  return out;
}

void install_log_filter() {
  spdlog::drop("kestrune");
  auto logger = spdlog::stdout_color_mt("kestrune");
  spdlog::set_default_logger(logger);
  spdlog::cfg::helpers::load_levels(log_filter_directives(std::getenv("SPDLOG_LEVEL")));
}

}  // namespace kestrune::app
