// The database handle: one SQLite connection owned by one worker thread, which
// runs every statement of the program, so all database access is serialised.
// The handle is cheap to copy; copies share the worker, the connection and the
// row-id generator. `call` runs a function on the worker and waits for it;
// `db/async.h` adds `co_await db.run(...)` for the app executor.
#pragma once

#include "core/error.h"
#include "db/connection.h"
#include "db/ids.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace kestrune::db {

class Database {
 public:
  // Opens the file with the connection settings and starts the worker.
  static Result<Database> open(const std::filesystem::path& file, const OpenOptions& options = {},
                               std::shared_ptr<IdGenerator> ids = nullptr);
  // Wraps an already open connection (tests use in-memory databases).
  static Database adopt(Connection conn);

  // Runs f(Connection&) on the worker thread and returns its result. Called
  // from the worker itself it runs inline.
  template <class F>
  auto call(F&& f) const -> std::invoke_result_t<F&, Connection&> {
    using R = std::invoke_result_t<F&, Connection&>;
    if (on_worker_thread()) return f(connection_for_worker());
    std::packaged_task<R(Connection&)> task(std::forward<F>(f));
    auto fut = task.get_future();
    post([t = std::make_shared<decltype(task)>(std::move(task))](Connection& c) { (*t)(c); });
    return fut.get();
  }

  // Queues a job for the worker thread without waiting.
  void post(std::function<void(Connection&)> job) const;
  // Keeps a write that failed (a full disk): it is tried again after each
  // later job until it returns true.
  void retry_after_jobs(std::function<bool(Connection&)> write) const;
  bool on_worker_thread() const;

  int64_t next_id() const;
  const std::shared_ptr<IdGenerator>& id_generator() const;
  const std::string& vector_store_path() const;

  // Identity of the shared state: two handles are equal when they share it.
  friend bool operator==(const Database& a, const Database& b) { return a.impl_ == b.impl_; }

  struct Impl;

 private:
  explicit Database(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  Connection& connection_for_worker() const;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrune::db
