/*
 * Keeps text settings in one table and builds the typed and defaulted reads on get_setting. Reads
 * turn a database failure into an empty result, while writes hand the error back as a Status. The
 * runtime registry's state is no separate record but three ordinary settings:
 * record_registry_status writes them one statement at a time, and read_runtime_registry_status
 * puts them together again.
 */
#include "backend/settings.h"

#include "core/unicode_text.h"

namespace kestrune::backend {

std::string get_setting(db::Connection& conn, std::string_view key) {
  auto v = db::query_one(
      conn, "SELECT value FROM settings WHERE key = ?", [](const db::Row& r) { return r.text_at(0); }, key);
  // A failed read is the same as a missing key: callers supply fallbacks.
  if (!v || !*v) return {};
  return std::move(**v);
}

// A stored empty value takes the fallback too, so a caller cannot tell it from a missing key.
std::string get_setting_or(db::Connection& conn, std::string_view key, std::string_view fallback) {
  auto v = get_setting(conn, key);
  return v.empty() ? std::string(fallback) : v;
}

int64_t get_setting_i64(db::Connection& conn, std::string_view key, int64_t fallback) {
  // The whole text must parse: "90000" gives 90000, while "90s" gives the fallback.
  return parse_i64_strict(get_setting(conn, key)).value_or(fallback);
}

Status set_setting(db::Connection& conn, std::string_view key, std::string_view value) {
  // An id is drawn even when the key exists; the conflict branch then leaves the stored id alone
  // and the new one goes unused.
  const int64_t id = conn.next_id();
  return db::execute(conn,
                     "INSERT INTO settings (id, key, value) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET "
                     "value = excluded.value, updated_at = CURRENT_TIMESTAMP",
                     id, key, value);
}

std::map<std::string, std::string> get_all_settings(db::Connection& conn) {
  std::map<std::string, std::string> out;
  auto rows = db::query(conn, "SELECT key, value FROM settings",
                        [](const db::Row& r) { return std::pair(r.text_at(0), r.text_at(1)); });
  if (!rows) return out;
  for (auto& [k, v] : *rows) out[std::move(k)] = std::move(v);
  return out;
}

RuntimeRegistryStatus read_runtime_registry_status(db::Connection& conn) {
  auto present = [](std::string v) -> std::optional<std::string> {
    if (trim_unicode_view(v).empty()) return std::nullopt;
    return v;
  };
  RuntimeRegistryStatus out;
  out.status = get_setting_or(conn, setting::kRuntimeRegistryStatus, setting_default(setting::kRuntimeRegistryStatus));
  out.refreshed_at = present(get_setting_or(conn, setting::kRuntimeRegistryRefreshedAt, ""));
  out.error = present(get_setting_or(conn, setting::kRuntimeRegistryError, ""));
  return out;
}

Status record_registry_status(db::Connection& conn, const std::optional<Error>& staging_failure, std::string_view at,
                              RegistryWrites writes) {
  const bool stop = writes == RegistryWrites::kStopAtFailedWrite && !staging_failure;
  // The rows below hold views, so this string must live until the loop has finished.
  const std::string error = staging_failure ? staging_failure->message() : std::string();
  const SettingDefault rows[] = {
      {setting::kRuntimeRegistryStatus, staging_failure ? "error" : "live"},
      {setting::kRuntimeRegistryRefreshedAt, at},
      {setting::kRuntimeRegistryError, error},
  };
  Status first = ok();
  for (const auto& row : rows) {
    auto st = set_setting(conn, row.key, row.value);
    // A Status is true on success. The first failure is the one returned; later ones are dropped.
    if (st || !first) continue;
    first = std::move(st);
    if (stop) break;
  }
  return first;
}

}  // namespace kestrune::backend
