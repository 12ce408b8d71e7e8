// The command-line shell: opens the database itself, keeps one "CLI
// Conversation", and prints the configuration ("info"), runs the chart smoke
// test ("smoke") or runs one query through the engine. Everything goes to
// standard output; failures come back to the program entry.
#pragma once

#include "core/error.h"
#include "engine/engine_services.h"
#include "startup/init.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::llm {
class Client;
}

namespace kestrune::cli {

struct ShellOptions {
  db::InitOptions init;
  // Builds the model-server client; the program's fixed local endpoint by default.
  std::function<std::shared_ptr<llm::Client>()> make_client;
  engine::EngineOptions engine;
};

ShellOptions default_shell_options();

// `args` is the process's argument list, the program path first.
boost::asio::awaitable<Status> run_shell(std::vector<std::string> args, ShellOptions options);

// Runs the shell on a multi-threaded run-time and waits for it.
Status run_shell_blocking(const std::vector<std::string>& args, ShellOptions options);

}  // namespace kestrune::cli
