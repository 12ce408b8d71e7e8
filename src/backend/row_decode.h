// Strict row decoding for the data-access records: fields are read by column
// name, and a missing column, a NULL in a required field or a value of the
// wrong kind is a decoding error that fails the whole query (no partial
// lists). Optional fields read NULL as absent.
#pragma once

#include "backend/date_time.h"
#include "core/error.h"
#include "db/connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::backend {

class RowDecoder {
 public:
  explicit RowDecoder(db::Statement& stmt);

  bool has_column(std::string_view column) const { return index(column) >= 0; }

  int64_t i64(std::string_view column);
  std::optional<int64_t> opt_i64(std::string_view column);
  int32_t i32(std::string_view column);
  bool boolean(std::string_view column);
  std::string text(std::string_view column);
  std::optional<std::string> opt_text(std::string_view column);
  // NULL reads as the fallback; a missing column is still an error.
  std::string text_or(std::string_view column, std::string_view fallback);
  // For columns with a default that older builds or hand edits left empty:
  // NULL, an empty text (and, for numbers, a text that is no integer) read as
  // the column's default, with a warning naming the row; a missing column is
  // still an error.
  int32_t i32_or_default(std::string_view column, int32_t fallback, std::string_view row_name);
  std::string text_or_default(std::string_view column, std::string_view fallback, std::string_view row_name);
  DateTime date_time(std::string_view column);
  std::optional<DateTime> opt_date_time(std::string_view column);

  bool failed() const { return error_.has_value(); }
  Error take_error() { return std::move(*error_); }

 private:
  int index(std::string_view column) const;
  // The column's index when it holds a value; -1 after recording an error.
  int required(std::string_view column);
  bool is_null(int i) const;
  void fail(std::string message);
  void type_error(std::string_view column, std::string_view expected);

  sqlite3_stmt* stmt_;
  std::vector<std::pair<std::string, int>> columns_;
  std::optional<Error> error_;
};

// Runs a query and maps each row with `map(RowDecoder&) -> T`; the first
// decoding error fails the call.
template <class Map, class... Args>
auto query_rows(db::Connection& conn, std::string_view sql, Map&& map, const Args&... args)
    -> Result<std::vector<std::invoke_result_t<Map&, RowDecoder&>>> {
  using T = std::invoke_result_t<Map&, RowDecoder&>;
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(args...);
  RowDecoder row(*stmt);
  std::vector<T> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) return out;
    T value = map(row);
    if (row.failed()) return row.take_error();
    out.push_back(std::move(value));
  }
}

template <class Map, class... Args>
auto query_first_row(db::Connection& conn, std::string_view sql, Map&& map, const Args&... args)
    -> Result<std::optional<std::invoke_result_t<Map&, RowDecoder&>>> {
  using T = std::invoke_result_t<Map&, RowDecoder&>;
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(args...);
  RowDecoder row(*stmt);
  auto more = stmt->step();
  if (!more) return more.error();
  if (!*more) return std::optional<T>();
  T value = map(row);
  if (row.failed()) return row.take_error();
  return std::optional<T>(std::move(value));
}

// Draws a fresh row id, runs the insert with it bound first and the values
// after it, and returns the id. The id is drawn before the statement runs, so
// a failed insert consumes one. An id that is already taken (another process
// on the same file drew it) is drawn again, a few times at most.
template <class... Args>
Result<int64_t> insert_with_new_id(db::Connection& conn, std::string_view sql, const Args&... args) {
  for (int attempt = 1;; ++attempt) {
    const int64_t id = conn.next_id();
    auto st = db::execute(conn, sql, id, args...);
    if (st) return id;
    if (attempt < 4 && conn.last_error_is_taken_key()) continue;
    return st.error();
  }
}

}  // namespace kestrune::backend
