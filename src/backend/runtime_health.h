// The runtime health probe: whether the local model server answers and has
// the two configured models, whether a Python interpreter and protoc can be
// found, and where the runtime folder lies. The probe never fails: every
// failure becomes a flag or an absent value. Its blocking steps (HTTP, child
// processes, the database) run off the app executor, one after the other;
// cancelling the awaiting task ends it at the next step.
#pragma once

#include "backend/models.h"
#include "db/database.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestrune::backend {

struct RuntimeHealthReport {
  std::string endpoint;                       // the model server's base address
  std::vector<std::string> installed_models;  // from the first list request; empty when it failed
  std::string default_model;                  // "default_chat_model", or kFallbackModel when empty
  std::string utility_model;                  // "title_generator_model", likewise
  std::string runtime_dir;
  std::optional<std::string> python_command;  // program and arguments joined by spaces
  std::optional<std::string> protoc_path;
  bool ollama_reachable = false;
  bool default_model_installed = false;
  bool utility_model_installed = false;
  bool native_tools_active = false;

  friend bool operator==(const RuntimeHealthReport&, const RuntimeHealthReport&) = default;
};

// Asks `lister`'s server without its cache (twice when the first answer has
// no models), reads the two model settings and searches for the interpreters.
boost::asio::awaitable<RuntimeHealthReport> probe_runtime_health(db::Database db, ModelLister& lister);

}  // namespace kestrune::backend
