// What the planned road runs on besides its inputs: the database handle, the
// model-server client, the tool runner and the installed-model lister. The
// client and lister are borrowed for the run.
#pragma once

#include "backend/models.h"
#include "db/database.h"
#include "engine/orchestrator/tool_call.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::engine {

struct PlanServices {
  db::Database db;
  const llm::Client& client;
  ToolRunner run_tool;
  backend::ModelLister* models = nullptr;  // null: the process-wide lister
};

// resolve_model off the app executor (it may wait on the model server).
boost::asio::awaitable<std::string> resolve_model_async(const PlanServices& services, std::string key,
                                                        std::string fallback, std::optional<std::string> preferred);

}  // namespace kestrune::engine
