/*
 * Runs small shell scripts through run_process and checks what comes back: both output streams,
 * the exit status or signal, and whether a timeout, a cancel flag or an output cap cut the run
 * short. It also checks that a detached start returns before the program is done. Where a process
 * has to die, the test reads its state from /proc, so these tests need Linux.
 */
#include "platform/process.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace kestrune::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec sh(const std::string& script) {
  ProcessSpec s;
  s.argv = {"/bin/sh", "-c", script};
  return s;
}

// True once the process is gone or only a zombie waiting for its reaper.
bool ended(const std::string& pid) {
  // Polls for up to 2 seconds, because a killed process does not vanish at once.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The name stands in parentheses and may itself contain spaces or ')', so the search runs from
    // the end. In "123 (sleep) Z 1" the last ')' is at 10 and the state letter at 12.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(RunProcess, BothStreamsBeyondOneMebibyteAreCapturedWithoutDeadlock) {
  // Standard error fills first: a reader that drained standard output alone
  // would wait for ever.
  auto r = run_process(sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2500000 /dev/zero | tr '\\0' o"));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stderr_bytes.size(), 3000000u);
  EXPECT_EQ(r->stdout_bytes.size(), 2500000u);
  // Only 'o' may appear, so nothing from standard error has slipped into this stream.
  EXPECT_EQ(r->stdout_bytes.find_first_not_of('o'), std::string::npos);
  EXPECT_FALSE(r->stdout_truncated);
}

TEST(RunProcess, OutputBeyondTheCapIsDrainedAndDropped) {
  auto spec = sh("head -c 500000 /dev/zero | tr '\\0' x; echo done >&2");
  spec.max_stdout_bytes = 1000;
  auto r = run_process(spec);
  ASSERT_TRUE(r);
  // Exit status 0 shows that the writer got rid of all 500000 bytes: it neither blocked on a full
  // pipe nor died on a closed one.
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->stdout_bytes.size(), 1000u);
  EXPECT_TRUE(r->stdout_truncated);
  EXPECT_EQ(r->stderr_bytes, "done\n");
}

TEST(RunProcess, TimeOutKillsTheWholeGroup) {
  // The shell prints the pid of a background sleep and waits for it. That sleep also holds the
  // output pipe, so killing the shell alone would leave a process behind and the pipe open for 30
  // seconds.
  auto spec = sh("sleep 30 & echo $!; wait");
  spec.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process(spec);
  ASSERT_TRUE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r->timed_out);
  // A run ended by a signal has no exit code; the signal number is given instead, 9 for SIGKILL.
  EXPECT_FALSE(r->exit_code);
  EXPECT_EQ(r->term_signal, 9);
  const std::string grandchild = r->stdout_bytes.substr(0, r->stdout_bytes.find('\n'));
  ASSERT_FALSE(grandchild.empty());
  EXPECT_TRUE(ended(grandchild)) << "sleep " << grandchild << " survived";
}

TEST(RunProcess, CancelFlagEndsTheRun) {
  std::atomic<bool> cancel{false};
  auto spec = sh("sleep 30");
  spec.cancel = &cancel;
  std::thread t([&] {
    // The pause lets the run get under way, so the flag is seen during the wait and not before the
    // start.
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  auto r = run_process(spec);
  t.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, ExitStatusSignalsEnvironmentDirectoryAndStandardInput) {
  auto r = run_process(sh("exit 3"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->succeeded());

  r = run_process(sh("kill -9 $$"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->exit_code);
  EXPECT_EQ(r->term_signal, 9);

  testing::TempDir dir;
  // cat ends only when its input does, so this also shows that a program given no input sees an
  // empty one and does not hang.
  auto spec = sh("printf '%s|' \"$KESTRUNE_PROBE\" \"$(pwd)\"; cat");
  spec.env = {{"KESTRUNE_PROBE", "a b"}};
  spec.cwd = dir.path();
  r = run_process(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_bytes, "a b|" + std::filesystem::canonical(dir.path()).string() + "|");
  EXPECT_TRUE(r->succeeded());
}

TEST(RunProcess, AProgramThatCannotStartIsAnError) {
  ProcessSpec spec;
  spec.argv = {"kestrune-no-such-program"};
  auto r = run_process(spec);
  ASSERT_FALSE(r);
  // A program that cannot be started gives an error with the system's reason, not a result with an
  // exit status.
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  spec.argv = {};
  EXPECT_FALSE(run_process(spec));
}

TEST(SpawnDetached, StartsWithoutWaiting) {
  testing::TempDir dir;
  const auto marker = dir / "started";
  ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", "sleep 0.1; echo ok > '" + marker.string() + "'"}));
  // The script sleeps for 0.1 seconds first, so a file that exists already would mean the call had
  // waited for it.
  EXPECT_FALSE(std::filesystem::exists(marker));
  for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(spawn_detached({"kestrune-no-such-program"}));
}

}  // namespace
}  // namespace kestrune::platform
