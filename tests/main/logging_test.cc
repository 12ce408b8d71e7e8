/*
 * Checks the levels that install_log_filter gives to the default logger and to loggers created
 * afterwards, first without and then with directives in SPDLOG_LEVEL. The variable belongs to the
 * whole process, so the test clears it before and after.
 */
#include "main/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace kestrune::app {
namespace {

spdlog::level::level_enum level_of_new_logger(const std::string& name) {
  auto logger = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
  spdlog::initialize_logger(logger);  // takes the filter's level for its name
  auto level = logger->level();
  // The registry refuses a second logger of the same name, and the test asks for "db" and
  // "http.pool" twice.
  spdlog::drop(name);
  return level;
}

TEST(LogFilter, InfoByDefaultEnvironmentDirectivesOnTopPoolLoggerAtWarn) {
  unsetenv("SPDLOG_LEVEL");
  install_log_filter();
  EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::info);
  EXPECT_EQ(level_of_new_logger("db"), spdlog::level::info);
  EXPECT_EQ(level_of_new_logger("http.pool"), spdlog::level::warn);

  setenv("SPDLOG_LEVEL", "debug,db=trace,http.pool=trace", 1);
  install_log_filter();
  EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::debug);
  EXPECT_EQ(level_of_new_logger("db"), spdlog::level::trace);
  EXPECT_EQ(level_of_new_logger("http.pool"), spdlog::level::warn);  // always lowered
  unsetenv("SPDLOG_LEVEL");
}

}  // namespace
}  // namespace kestrune::app
