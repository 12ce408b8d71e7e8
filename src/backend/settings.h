// Settings store: text values under text keys. Reads never fail; a missing key
// and a database error both read as the empty text, and callers bring their own
// fallbacks. Writes are upserts that keep a key's first id.
#pragma once

#include "backend/setting_keys.h"
#include "core/error.h"
#include "core/text.h"
#include "db/connection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::backend {

std::string get_setting(db::Connection& conn, std::string_view key);
std::string get_setting_or(db::Connection& conn, std::string_view key, std::string_view fallback);
int64_t get_setting_i64(db::Connection& conn, std::string_view key, int64_t fallback);
Status set_setting(db::Connection& conn, std::string_view key, std::string_view value);
std::map<std::string, std::string> get_all_settings(db::Connection& conn);

// Whether the staged agent/tool/supervisor registry is live in the runtime,
// from the three settings its refresh writes.
struct RuntimeRegistryStatus {
  std::string status;                       // "unknown" when never written
  std::optional<std::string> refreshed_at;  // absent when blank
  std::optional<std::string> error;         // absent when blank, else as stored
  friend bool operator==(const RuntimeRegistryStatus&, const RuntimeRegistryStatus&) = default;
};
RuntimeRegistryStatus read_runtime_registry_status(db::Connection& conn);

// What a recording of the registry does after a write that failed.
enum class RegistryWrites {
  kStopAtFailedWrite,  // the remaining writes are skipped
  kAttemptEach,        // every write is attempted whatever became of the one before
};

// Records one staging of the registry at the time `at`: "live" with no error,
// or "error" with the staging error's own message. A failed staging attempts
// every write whatever `writes` says, so that its error is kept whenever the
// database accepts any write. Returns the first failed write's error.
Status record_registry_status(db::Connection& conn, const std::optional<Error>& staging_failure, std::string_view at,
                              RegistryWrites writes);

// A whole text as a signed decimal 64-bit integer (core/text.h).
using ::kestrune::parse_i64_strict;

}  // namespace kestrune::backend
