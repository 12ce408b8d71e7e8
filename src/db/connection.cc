#include "db/connection.h"
#include "db/file_watch.h"

#include <spdlog/spdlog.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace kestrune::db {

namespace {
Error db_error(sqlite3* db) { return Error(db ? sqlite3_errmsg(db) : "out of memory"); }

std::atomic<bool> g_file_lost{false};

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}
}  // namespace

// Watches the file a connection writes. SQLite keeps writing through the
// descriptors it opened, so a file renamed over the database, or the
// database removed, would receive nothing while the old write-ahead log
// stays beside the new file and is replayed into it by the next start. Each
// statement therefore checks that the path still names the file that was
// opened; once it does not, the connection refuses every statement and
// takes its own log and index away from the path.
class FileGuard {
 public:
  static std::unique_ptr<FileGuard> watch(sqlite3* db) {
    const char* name = sqlite3_db_filename(db, "main");
    if (!name || !*name) return nullptr;  // in memory or temporary
    auto guard = std::unique_ptr<FileGuard>(new FileGuard(name));
    guard->opened_ = file_id(guard->path_);
    if (!guard->opened_) return nullptr;
    guard->note_size();
    return guard;
  }

  // Called before each statement runs.
  Status check(sqlite3* db) {
    if (lost_) return lost_error();
    struct stat st {};
    const bool present = ::lstat(path_.c_str(), &st) == 0;
    const bool same = present && FileId{st.st_dev, st.st_ino} == *opened_;
    // Cut to nothing under us (nothing here makes the file smaller).
    const bool emptied = same && size_ > 0 && st.st_size == 0;
    if (same && !emptied) {
      size_ = st.st_size;
      note_companions();  // SQLite may make them after the open
      return ok();
    }
    lose(db);
    return lost_error();
  }

  // Takes the identity of the log and index once SQLite has made them
  // (only while the path still names the database's own).
  void note_companions() {
    if (!wal_id_) wal_id_ = file_id(path_ + "-wal");
    if (!shm_id_) shm_id_ = file_id(path_ + "-shm");
  }

 private:
  explicit FileGuard(std::string path) : path_(std::move(path)) {}

  void note_size() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) size_ = st.st_size;
  }

  void lose(sqlite3* db) {
    lost_ = true;
    // Closing would otherwise copy the log into a file emptied in place and
    // delete whatever log now sits at the path.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int keep = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    remove_if_ours(path_ + "-wal", wal_id_);
    remove_if_ours(path_ + "-shm", shm_id_);
    if (!g_file_lost.exchange(true)) spdlog::error("{}", lost_message());
  }

  static void remove_if_ours(const std::string& path, const std::optional<FileId>& ours) {
    if (ours && file_id(path) == ours) ::unlink(path.c_str());
  }

  std::string lost_message() const { return moved_database_message(std::filesystem::path(path_).filename().string()); }
  Error lost_error() const { return Error(lost_message()); }

  std::string path_;
  std::optional<FileId> opened_;
  std::optional<FileId> wal_id_;
  std::optional<FileId> shm_id_;
  off_t size_ = 0;
  bool lost_ = false;
};

std::string moved_database_message(std::string_view file_name) {
  return fmt::format("{} was moved or deleted while Kestrune was running; nothing more was stored.", file_name);
}

bool database_file_lost() { return g_file_lost.load(); }

// Idle prepared statements of one connection by their SQL text (SQLite's own
// copy of it, so keys cost nothing). One idle statement per text: a second one
// in use at the same time is finalized when it is done.
class StatementCache {
 public:
  static constexpr size_t kMaxIdle = 256;

  sqlite3_stmt* take(std::string_view sql) {
    auto it = idle_.find(sql);
    if (it == idle_.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    idle_.erase(it);
    return stmt;
  }

  // False when the statement is not kept (the connection is gone, the cache is full).
  bool put(sqlite3_stmt* stmt) {
    if (closed_ || idle_.size() >= kMaxIdle) return false;
    const char* sql = sqlite3_sql(stmt);
    if (!sql) return false;
    return idle_.emplace(std::string_view(sql), stmt).second;
  }

  // The file the statements write, when the connection has one.
  std::unique_ptr<FileGuard> file;

  Status check_file(sqlite3* db) { return file ? file->check(db) : ok(); }

  void close() {
    closed_ = true;
    file.reset();
    for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
    idle_.clear();
  }

 private:
  std::unordered_map<std::string_view, sqlite3_stmt*> idle_;
  bool closed_ = false;
};

// ---- Row ----

int Row::index(std::string_view column) const { return stmt_.column_index(column); }

bool Row::is_null(std::string_view column) const { return is_null_at(index(column)); }
bool Row::is_null_at(int i) const { return i < 0 || sqlite3_column_type(stmt_.stmt_, i) == SQLITE_NULL; }

std::string Row::text_at(int i) const {
  if (i < 0) return {};
  const auto* p = sqlite3_column_text(stmt_.stmt_, i);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_.stmt_, i)));
}
std::string Row::text(std::string_view column) const { return text_at(index(column)); }

std::optional<std::string> Row::opt_text(std::string_view column) const {
  int i = index(column);
  if (is_null_at(i)) return std::nullopt;
  return text_at(i);
}

int64_t Row::i64_at(int i) const { return i < 0 ? 0 : sqlite3_column_int64(stmt_.stmt_, i); }
int64_t Row::i64(std::string_view column) const { return i64_at(index(column)); }

std::optional<int64_t> Row::opt_i64(std::string_view column) const {
  int i = index(column);
  if (is_null_at(i)) return std::nullopt;
  return i64_at(i);
}

bool Row::boolean(std::string_view column) const { return i64(column) != 0; }

double Row::real(std::string_view column) const {
  int i = index(column);
  return i < 0 ? 0.0 : sqlite3_column_double(stmt_.stmt_, i);
}

Blob Row::blob(std::string_view column) const {
  int i = index(column);
  if (i < 0) return {};
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.stmt_, i));
  int n = sqlite3_column_bytes(stmt_.stmt_, i);
  if (!p || n <= 0) return {};
  return Blob(p, p + n);
}

// ---- Statement ----

Statement::Statement(Statement&& o) noexcept
    : stmt_(o.stmt_), db_(o.db_), cache_(std::move(o.cache_)), columns_(std::move(o.columns_)) {
  o.stmt_ = nullptr;
}
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    release();
    stmt_ = o.stmt_;
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    columns_ = std::move(o.columns_);
    o.stmt_ = nullptr;
  }
  return *this;
}
Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (!cache_ || !cache_->put(stmt_)) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void Statement::bind(int pos, int64_t v) { sqlite3_bind_int64(stmt_, pos, v); }
void Statement::bind(int pos, double v) { sqlite3_bind_double(stmt_, pos, v); }
void Statement::bind(int pos, std::string_view v) {
  sqlite3_bind_text64(stmt_, pos, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::bind(int pos, const Blob& v) { sqlite3_bind_blob64(stmt_, pos, v.data(), v.size(), SQLITE_TRANSIENT); }
void Statement::bind(int pos, Null) { sqlite3_bind_null(stmt_, pos); }

Result<bool> Statement::step() {
  if (cache_ && !sqlite3_stmt_busy(stmt_)) {
    if (auto st = cache_->check_file(db_); !st) return st.error();
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = db_error(db_);
  sqlite3_reset(stmt_);
  return e;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_index(std::string_view name) {
  if (columns_.empty()) {
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) columns_.emplace(sqlite3_column_name(stmt_, i), i);
  }
  auto it = columns_.find(std::string(name));
  return it == columns_.end() ? -1 : it->second;
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& file, const OpenOptions& options,
                                    std::shared_ptr<IdGenerator> ids) {
  sqlite3* raw = nullptr;
  // No-follow: a symlink in place of the database would have every write go
  // to whatever it points at (another program's database, or a file that a
  // new database then replaces).
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = raw && sqlite3_extended_errcode(raw) == SQLITE_CANTOPEN_SYMLINK
                  ? Error(fmt::format("{} is a symbolic link; the database must be a regular file", file.string()))
                  : db_error(raw);
    sqlite3_close_v2(raw);
    return e;
  }
  if (!ids) ids = IdGenerator::for_this_process();
  Connection conn(raw, std::move(ids));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  std::string pragmas;
  if (options.wal) pragmas += "PRAGMA journal_mode = WAL;";
  pragmas += fmt::format("PRAGMA synchronous = {};", options.synchronous);
  pragmas += options.foreign_keys ? "PRAGMA foreign_keys = ON;" : "PRAGMA foreign_keys = OFF;";
  if (auto st = conn.exec(pragmas); !st) return st.error();
  conn.statements_->file = FileGuard::watch(raw);
  if (conn.statements_->file) conn.statements_->file->note_companions();
  return conn;
}

Result<Connection> Connection::open_memory(std::shared_ptr<IdGenerator> ids) {
  OpenOptions o;
  o.wal = false;
  return open(":memory:", o, std::move(ids));
}

Connection::Connection(sqlite3* db, std::shared_ptr<IdGenerator> ids)
    : db_(db), ids_(std::move(ids)), statements_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& o) noexcept
    : db_(o.db_), ids_(std::move(o.ids_)), statements_(std::move(o.statements_)) {
  o.db_ = nullptr;
}
Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    ids_ = std::move(o.ids_);
    statements_ = std::move(o.statements_);
    o.db_ = nullptr;
  }
  return *this;
}
Connection::~Connection() { close(); }

void Connection::close() {
  // Statements still in use are finalized by their owners; close_v2 waits for them.
  if (statements_) statements_->close();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated text; migration scripts are large, so
  // walk the statements with prepare_v3 over the view instead of copying.
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  if (statements_) {
    if (auto st = statements_->check_file(db_); !st) return st;
  }
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, p, static_cast<int>(end - p), 0, &stmt, &tail);
    if (rc != SQLITE_OK) return db_error(db_);
    if (!stmt) break;  // only white space or comments were left
    for (;;) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) continue;
      break;
    }
    if (rc != SQLITE_DONE) {
      Error e = db_error(db_);
      sqlite3_finalize(stmt);
      return e;
    }
    sqlite3_finalize(stmt);
    p = tail;
  }
  return ok();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (sqlite3_stmt* cached = statements_->take(sql)) return Statement(cached, db_, statements_);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return db_error(db_);
  if (!stmt) return Error("empty statement");
  return Statement(stmt, db_, statements_);
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }
bool Connection::last_error_is_taken_key() const {
  return sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, std::string_view mode) {
  std::string sql = mode.empty() ? "BEGIN" : fmt::format("BEGIN {}", mode);
  if (auto st = conn.exec(sql); !st) return st.error();
  return Transaction(conn);
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (!open_) return Error("transaction is not open");
  auto st = conn_->exec("COMMIT");
  if (st) open_ = false;
  return st;
}

void Transaction::rollback() {
  if (!open_) return;
  open_ = false;
  // Nothing to do if SQLite already rolled back on its own after an error. A
  // refused ROLLBACK leaves the transaction to end with the connection.
  if (!sqlite3_get_autocommit(conn_->raw())) (void)conn_->exec("ROLLBACK");
}

}  // namespace kestrune::db
