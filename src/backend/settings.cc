#include "backend/settings.h"

#include <charconv>

namespace kestrune::backend {

std::string get_setting(db::Connection& conn, std::string_view key) {
  auto v = db::query_one(conn, "SELECT value FROM settings WHERE key = ?",
                         [](const db::Row& r) { return r.text_at(0); }, key);
  // A failed read is the same as a missing key: callers supply fallbacks.
  if (!v || !*v) return {};
  return std::move(**v);
}

std::string get_setting_or(db::Connection& conn, std::string_view key, std::string_view fallback) {
  auto v = get_setting(conn, key);
  return v.empty() ? std::string(fallback) : v;
}

std::optional<int64_t> parse_i64_strict(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t start = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    start = 1;
  }
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // from_chars takes a leading '-' but not '+'; keep the sign ourselves for
  // the digits and let it check the range, including INT64_MIN.
  std::string digits = negative ? "-" : "";
  digits.append(text.substr(start));
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int64_t get_setting_i64(db::Connection& conn, std::string_view key, int64_t fallback) {
  return parse_i64_strict(get_setting(conn, key)).value_or(fallback);
}

Status set_setting(db::Connection& conn, std::string_view key, std::string_view value) {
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

}  // namespace kestrune::backend
