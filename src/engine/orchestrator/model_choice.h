// Model choice for the engine's calls: `resolve_model` over the installed-model
// list of the client's own server, run off the app executor because it may
// wait on the model server and on the database.
#pragma once

#include "engine/orchestrator/engine_services.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace kestrune::engine {

// The process-wide list of one model server; each server keeps its own cache.
backend::ModelLister& model_lister_for(const std::string& base_url);

boost::asio::awaitable<std::string> resolve_engine_model(const EngineServices& services, std::string key,
                                                         std::string fallback, std::optional<std::string> preferred);

}  // namespace kestrune::engine
