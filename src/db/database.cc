#include "db/database.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::db {

namespace {

// What the worker thread needs to go on running: the queue and the
// connection. The worker holds its own reference, so when the last handle
// dies inside one of its jobs the loop still has a live queue to leave.
struct WorkerState {
  explicit WorkerState(Connection c) : conn(std::move(c)) {}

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
      run_retries();
    }
  }

  void run_retries() {
    std::vector<std::function<bool(Connection&)>> due;
    {
      std::lock_guard lock(mu);
      due.swap(retries);
    }
    if (due.empty()) return;
    std::vector<std::function<bool(Connection&)>> left;
    for (auto& write : due) {
      if (!write(conn)) left.push_back(std::move(write));
    }
    std::lock_guard lock(mu);
    retries.insert(retries.begin(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
  }

  Connection conn;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void(Connection&)>> jobs;
  std::vector<std::function<bool(Connection&)>> retries;
  bool stopping = false;
};

}  // namespace

struct Database::Impl {
  explicit Impl(Connection c) : ids(c.id_generator()), state(std::make_shared<WorkerState>(std::move(c))) {
    worker = std::thread([s = state] { s->loop(); });
  }
  ~Impl() {
    {
      std::lock_guard lock(state->mu);
      state->stopping = true;
    }
    state->cv.notify_all();
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
      // The last handle died inside a job: the loop ends by itself once the
      // queue is empty, and its own reference keeps the state alive till then.
      worker.detach();
    } else {
      worker.join();
    }
  }

  std::shared_ptr<IdGenerator> ids;
  std::string vector_store_path = "data/lancedb";
  std::shared_ptr<WorkerState> state;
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
    std::lock_guard lock(impl_->state->mu);
    impl_->state->jobs.push_back(std::move(job));
  }
  impl_->state->cv.notify_one();
}

void Database::retry_after_jobs(std::function<bool(Connection&)> write) const {
  std::lock_guard lock(impl_->state->mu);
  impl_->state->retries.push_back(std::move(write));
}

bool Database::on_worker_thread() const { return impl_->worker.get_id() == std::this_thread::get_id(); }
Connection& Database::connection_for_worker() const { return impl_->state->conn; }
int64_t Database::next_id() const { return impl_->ids->next(); }
const std::shared_ptr<IdGenerator>& Database::id_generator() const { return impl_->ids; }
const std::string& Database::vector_store_path() const { return impl_->vector_store_path; }

}  // namespace kestrune::db
