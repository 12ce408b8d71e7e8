// A run whose program is killed (kill -9) is closed at the next start, while
// the runs of a program that is still running are left to it: two children of
// the test each keep a run "running" against a model server that never
// answers; one is killed, and start-ups in the test process close exactly the
// runs whose process is gone.
#include "backend/execution_runs.h"
#include "db/connection.h"
#include "fixtures/temp_dir.h"
#include "startup/init.h"
#include "startup/interrupted_runs.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int64_t conversation = 0;
};

// Starts the child and waits for its "conversation <id>" line.
Child start_child(const std::string& db_file, const std::string& owners) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(KESTRUNE_INTERRUPTED_CHILD, KESTRUNE_INTERRUPTED_CHILD, db_file.c_str(), owners.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (out.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  long long id = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "conversation %lld", &id), 1) << out;
  child.conversation = id;
  return child;
}

void kill_child(Child& c) {
  if (c.pid <= 0) return;
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  c.pid = -1;
}

class InterruptedRuns : public ::testing::Test {
 protected:
  ~InterruptedRuns() override {
    kill_child(a);
    kill_child(b);
  }
  // A start-up of the program in this process: reconciles, then reads the runs.
  std::vector<backend::ExecutionRunRecord> start_and_read() {
    db::InitOptions options;
    options.database_file = db_file;
    options.run_owners_root = owners;
    options.list_models = [] { return std::vector<std::string>{}; };
    auto db = db::init_database(options);
    EXPECT_TRUE(db) << db.error().to_string();
    return runs(*db);
  }
  static std::vector<backend::ExecutionRunRecord> runs(db::Database& db) {
    auto rows = db.call([](db::Connection& c) {
      return backend::query_rows(c, "SELECT * FROM execution_runs ORDER BY id", &backend::read_execution_run);
    });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<backend::ExecutionRunRecord>{};
  }
  // Waits until the child's run row is in the database and "running".
  void wait_for_running_run(int64_t conversation) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      auto conn = db::Connection::open(db_file);
      if (conn) {
        auto n = db::query_one(
            *conn, "SELECT COUNT(*) FROM execution_runs WHERE conversation_id = ? AND status = 'running'",
            [](const db::Row& row) { return row.i64_at(0); }, conversation);
        if (n && *n && **n == 1) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no running run for conversation " << conversation;
  }
  static const backend::ExecutionRunRecord* run_of(const std::vector<backend::ExecutionRunRecord>& rows,
                                                   int64_t conversation) {
    for (const auto& r : rows) {
      if (r.conversation_id == conversation) return &r;
    }
    return nullptr;
  }

  testing::TempDir dir;
  std::string db_file = (dir / "kestrune.db").string();
  std::string owners = (dir / "runtime" / "runs").string();
  Child a, b;
};

TEST_F(InterruptedRuns, AKilledProgramsRunIsClosedAtTheNextStartAndALiveOnesIsNot) {
  a = start_child(db_file, owners);
  wait_for_running_run(a.conversation);
  b = start_child(db_file, owners);
  wait_for_running_run(b.conversation);
  kill_child(a);  // kill -9 in the middle of its run

  auto rows = start_and_read();
  const auto* killed = run_of(rows, a.conversation);
  const auto* alive = run_of(rows, b.conversation);
  ASSERT_TRUE(killed && alive);
  EXPECT_EQ(killed->status, "failed");
  EXPECT_EQ(killed->error_message, startup::kInterruptedMessage);
  EXPECT_TRUE(killed->finished_at.has_value());
  EXPECT_EQ(alive->status, "running");
  EXPECT_EQ(alive->error_message, std::nullopt);

  // Once the other program is gone too, its run is closed as well, and so is a
  // "running" row that no owner file names (a power loss before the id reached
  // the disk): no live program can own it.
  kill_child(b);
  {
    auto conn = db::Connection::open(db_file);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::execute(*conn,
                            "INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES "
                            "(77, ?, 'orphan', 'running')",
                            b.conversation));
  }
  rows = start_and_read();
  for (const auto& r : rows) {
    EXPECT_EQ(r.status, "failed") << r.id;
    EXPECT_EQ(r.error_message, startup::kInterruptedMessage) << r.id;
  }
  EXPECT_EQ(rows.size(), 3u);
  // The ended programs' lists are gone; only this process's own file stays.
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(owners)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// A process that could not write its run's close noted why in its owner file:
// the next start closes that run with the reason, the others as interrupted.
TEST_F(InterruptedRuns, ARunWhoseCloseFailedIsClosedWithTheReasonNotAsInterrupted) {
  start_and_read();  // the schema
  {
    auto conn = db::Connection::open(db_file);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::execute(*conn, "INSERT INTO conversations (id, title) VALUES (5, 'full')"));
    ASSERT_TRUE(db::execute(*conn,
                            "INSERT INTO execution_runs (id, conversation_id, user_query, status) VALUES "
                            "(81, 5, 'unstored', 'running'), (82, 5, 'killed', 'running')"));
  }
  // The list of an ended process: both runs opened, the close of 81 failed.
  const auto folder = startup::run_owner_dir(owners, db_file);
  std::filesystem::create_directories(folder);
  {
    std::ofstream list(folder / "4242-0000000000000000.owner");
    list << "81\n82\n81 database or disk is full\n83 cut mid-li";
  }
  const auto rows = start_and_read();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error_message, "The run's result could not be stored: database or disk is full.");
  EXPECT_EQ(rows[1].status, "failed");
  EXPECT_EQ(rows[1].error_message, startup::kInterruptedMessage);
}

}  // namespace
}  // namespace kestrune
