// A thin RAII layer over one SQLite connection: prepared statements with bound
// values (nothing is ever formatted into SQL), rows read by column name, and
// scoped transactions. A Connection is used by one thread at a time; the
// database handle's worker thread owns the application's one connection.
#pragma once

#include "core/error.h"
#include "db/ids.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune::db {

using Blob = std::vector<uint8_t>;
struct Null {};
inline constexpr Null null{};

class Statement;
class StatementCache;

class Row {
 public:
  explicit Row(Statement& stmt) : stmt_(stmt) {}
  bool is_null(std::string_view column) const;
  std::string text(std::string_view column) const;  // NULL reads as ""
  std::optional<std::string> opt_text(std::string_view column) const;
  int64_t i64(std::string_view column) const;  // NULL reads as 0
  std::optional<int64_t> opt_i64(std::string_view column) const;
  bool boolean(std::string_view column) const;
  double real(std::string_view column) const;
  Blob blob(std::string_view column) const;

  // By position, for queries without useful column names.
  std::string text_at(int index) const;
  int64_t i64_at(int index) const;
  bool is_null_at(int index) const;

 private:
  int index(std::string_view column) const;
  Statement& stmt_;
};

class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binding by 1-based position.
  void bind(int pos, int64_t v);
  void bind(int pos, int v) { bind(pos, static_cast<int64_t>(v)); }
  void bind(int pos, bool v) { bind(pos, static_cast<int64_t>(v ? 1 : 0)); }
  void bind(int pos, double v);
  void bind(int pos, std::string_view v);
  void bind(int pos, const std::string& v) { bind(pos, std::string_view(v)); }
  void bind(int pos, const char* v) { bind(pos, std::string_view(v)); }
  void bind(int pos, const Blob& v);
  void bind(int pos, Null);
  template <class T>
  void bind(int pos, const std::optional<T>& v) {
    if (v) {
      bind(pos, *v);
    } else {
      bind(pos, null);
    }
  }
  template <class... Args>
  void bind_all(const Args&... args) {
    int pos = 1;
    (bind(pos++, args), ...);
  }

  // Advances to the next row: true with a row, false when done.
  Result<bool> step();
  Row row() { return Row(*this); }
  void reset();

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  friend class Row;
  Statement(sqlite3_stmt* stmt, sqlite3* db, std::shared_ptr<StatementCache> cache)
      : stmt_(stmt), db_(db), cache_(std::move(cache)) {}
  int column_index(std::string_view name);
  // Back to the connection's cache, or finalized.
  void release();
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
  std::unordered_map<std::string, int> columns_;
};

struct OpenOptions {
  bool create = true;
  bool wal = true;
  int busy_timeout_ms = 30000;
  bool foreign_keys = true;
  std::string synchronous = "NORMAL";
};

class Connection {
 public:
  // Opens (and creates) a database file and applies the connection settings.
  static Result<Connection> open(const std::filesystem::path& file, const OpenOptions& options = {},
                                 std::shared_ptr<IdGenerator> ids = nullptr);
  static Result<Connection> open_memory(std::shared_ptr<IdGenerator> ids = nullptr);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  // Runs a script of one or more statements without parameters.
  Status exec(std::string_view sql);
  // A statement of this SQL text. Finished statements go back to a cache of
  // the connection, reset and unbound, so that the same text is parsed once.
  Result<Statement> prepare(std::string_view sql);

  int64_t changes() const;
  int64_t last_insert_rowid() const;
  std::string last_error() const;
  // Whether the last failure was a primary key already in use.
  bool last_error_is_taken_key() const;

  // The row-id generator shared with the database handle.
  int64_t next_id() { return ids_->next(); }
  const std::shared_ptr<IdGenerator>& id_generator() const { return ids_; }

  sqlite3* raw() const { return db_; }

 private:
  Connection(sqlite3* db, std::shared_ptr<IdGenerator> ids);
  void close();
  sqlite3* db_ = nullptr;
  std::shared_ptr<IdGenerator> ids_;
  std::shared_ptr<StatementCache> statements_;
};

// Runs one statement with bound values and discards any rows.
template <class... Args>
Status execute(Connection& conn, std::string_view sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(args...);
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) return ok();
  }
}

// Runs a query and maps each row with `map(const Row&) -> T`.
template <class Map, class... Args>
auto query(Connection& conn, std::string_view sql, Map&& map, const Args&... args)
    -> Result<std::vector<std::invoke_result_t<Map&, const Row&>>> {
  using T = std::invoke_result_t<Map&, const Row&>;
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(args...);
  std::vector<T> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) return out;
    out.push_back(map(stmt->row()));
  }
}

// Like query, but keeps only the first row.
template <class Map, class... Args>
auto query_one(Connection& conn, std::string_view sql, Map&& map, const Args&... args)
    -> Result<std::optional<std::invoke_result_t<Map&, const Row&>>> {
  using T = std::invoke_result_t<Map&, const Row&>;
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error();
  stmt->bind_all(args...);
  auto more = stmt->step();
  if (!more) return more.error();
  if (!*more) return std::optional<T>();
  return std::optional<T>(map(stmt->row()));
}

// BEGIN on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, std::string_view mode = "");
  Transaction(Transaction&& other) noexcept : conn_(other.conn_), open_(other.open_) { other.open_ = false; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();
  void rollback();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
  bool open_ = true;
};

}  // namespace kestrune::db
