/*
 * Fetches model names from the server's /api/tags and picks one for a setting. ModelLister has two
 * paths: list() goes through the shared cache and falls back to a fixed list, while list_checked()
 * bypasses both and reports failures. resolve_model takes the list() result and the stored setting
 * and passes them to choose_model, which does no I/O.
 */
#include "backend/models.h"

#include "backend/settings.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "net/http.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestrune::backend {

const std::vector<std::string>& fallback_models() {
  static const std::vector<std::string> list{"llama3:latest", std::string(kFallbackModel)};
  return list;
}

namespace {

// The names of a /api/tags answer; none when the body has no "models" array.
std::optional<std::vector<std::string>> model_names(const nlohmann::json& v) {
  // Entries without a text "name" are skipped: [{"name":"a"},{},3] gives {"a"}. An empty array
  // gives an empty list, which callers can tell apart from a missing one.
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("models");
  if (it == v.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& m : *it) {
    if (!m.is_object()) continue;
    auto n = m.find("name");
    if (n != m.end() && n->is_string()) names.push_back(n->get<std::string>());
  }
  return names;
}

}  // namespace

ModelLister::ModelLister(std::string base_url, Clock clock)
    : base_url_(std::move(base_url)), clock_(std::move(clock)) {}

std::optional<std::vector<std::string>> ModelLister::cached() {
  std::lock_guard lock(mu_);
  // Integer division drops the remainder, so an age of 7999 ms is still fresh and 8000 ms is
  // stale.
  if (cache_ && (clock_.steady_ms() - cache_->second) / 1000 <= 7) return cache_->first;
  return std::nullopt;
}

std::vector<std::string> ModelLister::list() {
  // cached() takes mu_ itself, and std::mutex is not recursive, so this must not run with the lock
  // held.
  if (auto fresh = cached()) return std::move(*fresh);
  std::vector<std::string> result = fallback_models();
  auto resp = net::http_get(base_url_ + "/api/tags", connect_timeout_ms, total_timeout_ms);
  if (resp) {
    auto json = nlohmann::json::parse(resp->body, nullptr, false);
    if (!json.is_discarded()) {
      // An empty but valid list replaces the fallback; a failed request, bad JSON or a missing
      // array keeps it.
      if (auto names = model_names(json)) result = std::move(*names);
    }
  }
  // The lock is taken after the request, so a slow server does not block cached(). Callers that
  // overlap on a stale cache may each send a request.
  std::lock_guard lock(mu_);
  cache_.emplace(result, clock_.steady_ms());
  return result;
}

Result<std::vector<std::string>> ModelLister::list_checked() {
  auto resp = net::http_get(base_url_ + "/api/tags", connect_timeout_ms, total_timeout_ms);
  if (!resp) return resp.error();
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(resp->body);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  // An answer without a "models" array counts as success with no names.
  return model_names(json).value_or(std::vector<std::string>{});
}

ModelLister& default_model_lister() {
  static ModelLister lister;
  return lister;
}

std::vector<std::string> list_models() { return default_model_lister().list(); }
Result<std::vector<std::string>> list_models_checked() { return default_model_lister().list_checked(); }

std::string choose_model(const std::vector<std::string>& installed, std::string_view configured_raw,
                         std::string_view fallback, const std::optional<std::string>& preferred) {
  auto is_installed = [&](const std::string& name) {
    // An empty list says nothing about what is installed, so any name is accepted then.
    return installed.empty() || std::find(installed.begin(), installed.end(), name) != installed.end();
  };
  const std::string configured = trim_unicode(configured_raw);
  // With {"a","b"} installed, " b " is trimmed and gives "b"; "c" moves on to the preferred name,
  // then to "a".
  if (!configured.empty() && is_installed(configured)) return configured;
  if (preferred) {
    std::string p = trim_unicode(*preferred);
    if (!p.empty() && is_installed(p)) return p;
  }
  if (!installed.empty()) return installed.front();
  return std::string(fallback);
}

std::string resolve_model(const db::Database& db, std::string_view key, std::string_view fallback,
                          const std::optional<std::string>& preferred, ModelLister& lister) {
  // Asked before the database call, so waiting on the server does not hold that up.
  const auto installed = lister.list();
  const std::string configured = db.call([&](db::Connection& c) { return get_setting_or(c, key, fallback); });
  return choose_model(installed, configured, fallback, preferred);
}

}  // namespace kestrune::backend
