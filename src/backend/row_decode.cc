/*
 * Reads the current row of an SQLite statement by column name, checking the stored type before
 * taking the value. Failures do not stop a read: the getter records an error and returns an empty
 * or zero value, so a mapping function can run to its end and the caller must check failed()
 * before using the result. The optional and defaulting getters deal with NULL first, then hand
 * over to the strict ones, which also report a missing column.
 */
#include "backend/row_decode.h"

#include <sqlite3.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <mutex>
#include <set>

namespace kestrune::backend {

// Names are collected once and serve every row of the statement. The decoder keeps the raw handle,
// so the statement must outlive it.
RowDecoder::RowDecoder(db::Statement& stmt) : stmt_(stmt.raw()) {
  const int n = sqlite3_column_count(stmt_);
  columns_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) columns_.emplace_back(sqlite3_column_name(stmt_, i), i);
}

// The match is exact, including case. When a join yields two columns of the same name, the
// leftmost wins.
int RowDecoder::index(std::string_view column) const {
  for (const auto& [name, i] : columns_) {
    if (name == column) return i;
  }
  return -1;
}

void RowDecoder::fail(std::string message) {
  // The first error is kept, since later ones in the same row would hide the original cause.
  if (!error_) error_ = Error(std::move(message));
}

void RowDecoder::type_error(std::string_view column, std::string_view expected) {
  fail(fmt::format("error occurred while decoding column \"{}\": mismatched types; expected {}", column, expected));
}

bool RowDecoder::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

int RowDecoder::required(std::string_view column) {
  const int i = index(column);
  if (i < 0) {
    fail(fmt::format("no column found for name: {}", column));
    return -1;
  }
  if (is_null(i)) {
    fail(fmt::format("error occurred while decoding column \"{}\": unexpected null; try decoding as an `Option`",
                     column));
    return -1;
  }
  return i;
}

int64_t RowDecoder::i64(std::string_view column) {
  const int i = required(column);
  if (i < 0) return 0;
  // Strict on storage class: a text "12" is an error here, although SQLite itself would convert
  // it.
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) {
    type_error(column, "INTEGER");
    return 0;
  }
  return sqlite3_column_int64(stmt_, i);
}

std::optional<int64_t> RowDecoder::opt_i64(std::string_view column) {
  const int i = index(column);
  // A missing column gives -1, skips this test and is reported by i64.
  if (i >= 0 && is_null(i)) return std::nullopt;
  return i64(column);
}

int32_t RowDecoder::i32(std::string_view column) {
  const int64_t v = i64(column);
  // 3000000000 fails here instead of wrapping. After a failed i64 the value is 0, which passes,
  // and the earlier error stands.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    fail(fmt::format("error occurred while decoding column \"{}\": value out of range for a 32-bit integer", column));
    return 0;
  }
  return static_cast<int32_t>(v);
}

bool RowDecoder::boolean(std::string_view column) { return i64(column) != 0; }

std::string RowDecoder::text(std::string_view column) {
  const int i = required(column);
  if (i < 0) return {};
  // The type must be checked before sqlite3_column_text, which may convert the value and leave its
  // reported type undefined.
  if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) {
    type_error(column, "TEXT");
    return {};
  }
  const auto* p = sqlite3_column_text(stmt_, i);
  // The byte count is read after the text pointer, so it matches the UTF-8 form, and embedded NUL
  // characters are kept.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::optional<std::string> RowDecoder::opt_text(std::string_view column) {
  const int i = index(column);
  if (i >= 0 && is_null(i)) return std::nullopt;
  return text(column);
}

std::string RowDecoder::text_or(std::string_view column, std::string_view fallback) {
  auto v = opt_text(column);
  return v ? std::move(*v) : std::string(fallback);
}

namespace {
// Once per row and column: lists are read on every query and every render.
void warn_default(std::string_view column, std::string_view row_name, std::string_view fallback) {
  static std::mutex mu;
  static std::set<std::string> warned;
  {
    std::lock_guard lock(mu);
    // The newline separates row name and column, so different pairs do not run together into one
    // key. The set lives as long as the process, and logging happens after the lock is released.
    if (!warned.insert(fmt::format("{}\n{}", row_name, column)).second) return;
  }
  spdlog::warn("{} has no usable {}; reading it as {}", row_name, column, fallback);
}
}  // namespace

int32_t RowDecoder::i32_or_default(std::string_view column, int32_t fallback, std::string_view row_name) {
  const int i = index(column);
  // Any stored kind other than INTEGER takes the default, but an integer outside 32 bits still
  // fails in i32.
  if (i >= 0 && sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) {
    warn_default(column, row_name, std::to_string(fallback));
    return fallback;
  }
  return i32(column);
}

std::string RowDecoder::text_or_default(std::string_view column, std::string_view fallback, std::string_view row_name) {
  const int i = index(column);
  if (i >= 0 && (is_null(i) || sqlite3_column_bytes(stmt_, i) == 0)) {
    warn_default(column, row_name, fmt::format("\"{}\"", fallback));
    return std::string(fallback);
  }
  return text(column);
}

DateTime RowDecoder::date_time(std::string_view column) {
  const std::string t = text(column);
  // Also true for an error from an earlier column, so parsing is skipped and that first error
  // stays.
  if (failed()) return {};
  auto parsed = DateTime::parse(t);
  if (!parsed) {
    fail(fmt::format("error occurred while decoding column \"{}\": invalid date-time text '{}'", column, t));
    return {};
  }
  return *parsed;
}

std::optional<DateTime> RowDecoder::opt_date_time(std::string_view column) {
  const int i = index(column);
  if (i >= 0 && is_null(i)) return std::nullopt;
  return date_time(column);
}

}  // namespace kestrune::backend
