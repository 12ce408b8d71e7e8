// Installed models of the local model server and the choice of a model for a
// setting. The list is cached process-wide for under 8 seconds; when the
// server cannot be asked, a fixed fallback list stands in (and is cached too).
// Requests carry bounded connect and total time-outs so that a server that
// accepts and never answers cannot stall start-up.
#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "db/database.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

inline constexpr std::string_view kDefaultModelServer = "http://127.0.0.1:11434";

const std::vector<std::string>& fallback_models();

class ModelLister {
 public:
  explicit ModelLister(std::string base_url = std::string(kDefaultModelServer), Clock clock = Clock::system());

  // Never fails: the cached list, a fresh answer, or the fallback list.
  std::vector<std::string> list();
  // The cached list while it is fresh, without asking the server.
  std::optional<std::vector<std::string>> cached();
  // Asks the server without cache or fallback.
  Result<std::vector<std::string>> list_checked();

  const std::string& base_url() const { return base_url_; }
  long connect_timeout_ms = 1500;
  long total_timeout_ms = 5000;

 private:
  std::string base_url_;
  Clock clock_;
  std::mutex mu_;
  std::optional<std::pair<std::vector<std::string>, int64_t>> cache_;  // names, steady ms
};

// The process-wide lister of the local model server.
ModelLister& default_model_lister();
std::vector<std::string> list_models();
Result<std::vector<std::string>> list_models_checked();

// The choice rule given the installed list and the configured value.
std::string choose_model(const std::vector<std::string>& installed, std::string_view configured_raw,
                         std::string_view fallback, const std::optional<std::string>& preferred);

// Reads the setting and the installed list and applies choose_model. Call it
// from outside the database worker: it may wait on the model server.
std::string resolve_model(const db::Database& db, std::string_view key, std::string_view fallback,
                          const std::optional<std::string>& preferred = std::nullopt,
                          ModelLister& lister = default_model_lister());

}  // namespace kestrune::backend
