#include "db/database.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestrune::db {

struct Database::Impl {
  explicit Impl(Connection c) : conn(std::move(c)), ids(conn.id_generator()) {
    worker = std::thread([this] { loop(); });
  }
  ~Impl() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    cv.notify_all();
    if (worker.joinable()) {
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();  // the last handle died inside a job; the loop ends by itself
      } else {
        worker.join();
      }
    }
  }

  void loop() {
    for (;;) {
      std::function<void(Connection&)> job;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;  // stopping with nothing left
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job(conn);
    }
  }

  Connection conn;
  std::shared_ptr<IdGenerator> ids;
  std::string vector_store_path = "data/lancedb";
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void(Connection&)>> jobs;
  bool stopping = false;
  std::thread worker;
};

Result<Database> Database::open(const std::filesystem::path& file, const OpenOptions& options,
                                std::shared_ptr<IdGenerator> ids) {
  auto conn = Connection::open(file, options, std::move(ids));
  if (!conn) return conn.error();
  return adopt(std::move(*conn));
}

Database Database::adopt(Connection conn) { return Database(std::make_shared<Impl>(std::move(conn))); }

void Database::post(std::function<void(Connection&)> job) const {
  {
    std::lock_guard lock(impl_->mu);
    impl_->jobs.push_back(std::move(job));
  }
  impl_->cv.notify_one();
}

bool Database::on_worker_thread() const { return impl_->worker.get_id() == std::this_thread::get_id(); }
Connection& Database::connection_for_worker() const { return impl_->conn; }
int64_t Database::next_id() const { return impl_->ids->next(); }
const std::shared_ptr<IdGenerator>& Database::id_generator() const { return impl_->ids; }
const std::string& Database::vector_store_path() const { return impl_->vector_store_path; }

}  // namespace kestrune::db
