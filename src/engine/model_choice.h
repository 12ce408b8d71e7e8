// Model choice for the engine's calls: `resolve_model`'s rule over the
// installed-model list of the client's own server. With the query's
// `ModelChoices` it is a plain choice; without them it reads the setting and
// the list off the app executor, because that may wait on the model server.
#pragma once

#include "backend/setting_keys.h"
#include "engine/engine_services.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

// The process-wide list of one model server; each server keeps its own cache.
backend::ModelLister& model_lister_for(const std::string& base_url);

// The models the engine's calls choose; each is chosen by its row below.
enum class EngineModel { kPlanner, kChat, kVision };

// The settings that the engine's calls choose models by, with their fallbacks,
// one row per EngineModel in its order.
struct ModelSetting {
  EngineModel model;
  std::string_view key;
  std::string_view fallback;
};
// clang-format off
inline constexpr ModelSetting kEngineModelSettings[] = {
    {EngineModel::kPlanner, backend::setting::kPlannerModel,     backend::kFallbackModel},
    {EngineModel::kChat,    backend::setting::kDefaultChatModel, backend::kFallbackModel},
    {EngineModel::kVision,  backend::setting::kVisionModel,      backend::kFallbackVisionModel},
};
// clang-format on

constexpr const ModelSetting& model_setting(EngineModel model) {
  return kEngineModelSettings[static_cast<size_t>(model)];
}

// The settings of kEngineModelSettings as `ModelChoices::configured` holds them.
std::map<std::string, std::string, std::less<>> read_model_settings(db::Connection& conn);
// The installed list of the client's server (cached there for a few seconds).
boost::asio::awaitable<std::vector<std::string>> installed_models(const EngineServices& services);

boost::asio::awaitable<std::string> resolve_engine_model(const EngineServices& services, EngineModel model,
                                                         std::optional<std::string> preferred);

}  // namespace kestrune::engine
