/*
 * Installs the process's default logger, on standard output or standard error, and sets the levels
 * from a directive string that begins with a default and ends with a fixed entry.
 */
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
  // A later entry for the same logger replaces an earlier one, so this stays last.
  out += ",http.pool=warn";
  return out;
}

namespace {

void install(std::shared_ptr<spdlog::logger> (*make)(const std::string&, spdlog::color_mode)) {
  // Creating a logger under a name already registered throws, so the name is freed first.
  spdlog::drop("kestrune");
  spdlog::set_default_logger(make("kestrune", spdlog::color_mode::automatic));
  spdlog::cfg::helpers::load_levels(log_filter_directives(std::getenv("SPDLOG_LEVEL")));
}

}  // namespace

void install_log_filter() { install(&spdlog::stdout_color_mt<spdlog::synchronous_factory>); }

void install_shell_log_filter() { install(&spdlog::stderr_color_mt<spdlog::synchronous_factory>); }

}  // namespace kestrune::app
