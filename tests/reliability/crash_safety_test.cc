// Kills the writer (crash_writer.cc) with SIGKILL at random moments while it
// stores conversations, messages, runs and events, then checks the database
// file: it opens, passes SQLite's integrity check, and holds every row whose
// write had returned before the kill.
#include "db/connection.h"
#include "fixtures/temp_dir.h"
#include "startup/init.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;

struct Killed {
  std::string output;  // what the writer printed before the kill
  bool exited_by_itself = false;
};

// Starts the writer and kills it `after` later; the pipe is drained afterwards,
// so every line printed before the kill is seen.
Killed run_and_kill(const std::string& db_file, std::chrono::milliseconds after) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(KESTRUNE_CRASH_WRITER, KESTRUNE_CRASH_WRITER, db_file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Killed k;
  char buf[65536];
  const auto deadline = Clock::now() + after;
  bool eof = false;
  while (!eof && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (poll(&p, 1, static_cast<int>(std::max<long>(left, 0))) > 0) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0)
        eof = true;
      else
        k.output.append(buf, static_cast<size_t>(n));
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  k.exited_by_itself = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) k.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return k;
}

TEST(CrashSafety, RowsWrittenBeforeAKillSurviveAndTheFileStaysSound) {
  testing::TempDir dir;
  const std::string file = (dir / "kestrune.db").string();
  std::mt19937 rng(20240601);
  // Every fourth kill lands early, in opening and migrating; the rest among the writes.
  std::uniform_int_distribution<int> early_ms(1, 40);
  std::uniform_int_distribution<int> delay_ms(40, 600);
  // table -> keys of the rows whose write returned: the id, for events "run:sequence"
  std::map<std::string, std::set<std::string>> written;
  constexpr int kKills = 20;
  int opened = 0;
  size_t rows_checked = 0;
  const auto started = Clock::now();
  for (int round = 0; round < kKills; ++round) {
    auto k = run_and_kill(file, std::chrono::milliseconds(round % 4 == 0 ? early_ms(rng) : delay_ms(rng)));
    ASSERT_FALSE(k.exited_by_itself) << "round " << round << ": the writer stopped on its own:\n" << k.output;
    std::istringstream lines(k.output);
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof()) break;  // a line cut by the kill has no newline
      if (line == "open") {
        ++opened;
        continue;
      }
      auto space = line.find(' ');
      ASSERT_NE(space, std::string::npos) << line;
      written[line.substr(0, space)].insert(line.substr(space + 1));
    }

    auto conn = db::Connection::open(file);
    ASSERT_TRUE(conn) << "round " << round << ": " << conn.error().to_string();
    auto check = db::query_one(*conn, "PRAGMA integrity_check", [](const db::Row& r) { return r.text_at(0); });
    ASSERT_TRUE(check && *check) << "round " << round;
    ASSERT_EQ(**check, "ok") << "round " << round;
    for (const auto& [table, keys] : written) {
      std::string sql;
      if (table == "conversations")
        sql = "SELECT id FROM conversations";
      else if (table == "messages")
        sql = "SELECT id FROM messages";
      else if (table == "execution_runs")
        sql = "SELECT id FROM execution_runs";
      else if (table == "execution_events")
        sql = "SELECT run_id || ':' || sequence FROM execution_events";
      ASSERT_FALSE(sql.empty()) << "unknown table " << table;
      auto stored = db::query(*conn, sql, [](const db::Row& r) { return r.text_at(0); });
      ASSERT_TRUE(stored) << stored.error().to_string();
      std::set<std::string> have(stored->begin(), stored->end());
      for (const auto& key : keys)
        ASSERT_TRUE(have.count(key)) << "round " << round << ": " << table << " " << key << " lost";
    }
  }
  for (const auto& [table, ids] : written) rows_checked += ids.size();
  // The program itself opens the file after the last kill.
  db::InitOptions options;
  options.database_file = file;
  options.list_models = [] { return std::vector<std::string>{}; };
  auto reopened = db::init_database(options);
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  const auto secs = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("crash safety: %d kills, %d opens reached the writes, %zu rows checked after every kill, %.1f s\n",
              kKills, opened, rows_checked, secs);
  EXPECT_GT(opened, kKills / 2) << "most kills should land among the writes";
  EXPECT_GT(written["execution_events"].size(), 0u);
}

}  // namespace
}  // namespace kestrune
