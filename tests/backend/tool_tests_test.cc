/*
 * Runs short scripts through run_tool_test and compares the report or error it returns with the
 * exact text expected. The fixture fixes the interpreter and clears the time-out variable in the
 * process environment, and removes both again after each test. Scripts meant to succeed go through
 * run(); tests of failures call the runner directly to see its error. Parsing the time-out and
 * recording an outcome are tested apart, without starting a script.
 */
#include "backend/tool_tests.h"

#include "fixtures/temp_dir.h"
#include "fixtures/test_store.h"
#include "platform/python_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kestrune::backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Debian's interpreter, not whatever shim comes first on PATH.
class ToolTestRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1);
    ::unsetenv("KESTRUNE_TOOL_TEST_TIMEOUT_MS");
  }
  void TearDown() override {
    ::unsetenv("KESTRUNE_PYTHON");
    ::unsetenv("KESTRUNE_TOOL_TEST_TIMEOUT_MS");
  }
  // For scripts that must succeed. A failure is recorded without ending the test, and the empty
  // text returned then fails the caller's comparison as well. The error text is only read when the
  // check fails.
  std::string run(const std::string& code, std::optional<std::string> input = std::nullopt) {
    auto r = run_tool_test("python", code, input);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : std::string();
  }
};

TEST_F(ToolTestRunner, OnlyPythonRunsAndOtherLanguagesGetTheNoteUnchanged) {
  // The code would exit with status 1 if it ran, so a successful result shows that it did not. The
  // language is echoed as given, spaces included, and "py" and "python3" are no aliases for
  // "python".
  for (const char* language : {"py", "python3", " Native ", ""}) {
    auto r = run_tool_test(language, "raise SystemExit(1)", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::string("Native tool logic for language '") + language +
                      "' is registered. Use the built-in runtime path to exercise real native tools.");
  }
  // Surrounding white space and letter case are ignored when the language is matched.
  for (const char* language : {"Python", "PYTHON", "  python\t"}) {
    auto r = run_tool_test(language, "print('ran')", std::nullopt);
    ASSERT_TRUE(r) << language;
    EXPECT_EQ(*r, "ran\n") << language;
  }
}

TEST_F(ToolTestRunner, ReportTextsCombineTheStreams) {
  EXPECT_EQ(run("pass"), "Executed with no output.");
  EXPECT_EQ(run("import sys; sys.stderr.write('bad\\n')"), "--- Error Output ---\nbad\n");
  // Standard output comes first and one newline joins the parts. As print() already ended its
  // line, a blank line appears; with standard error alone, as above, the heading starts the
  // report.
  EXPECT_EQ(run("import sys; print('out'); sys.stderr.write('err')"), "out\n\n--- Error Output ---\nerr");
  // Bytes that are not valid UTF-8 are replaced one by one: 0xFF and 0xFE each become U+FFFD,
  // which is EF BF BD in UTF-8.
  EXPECT_EQ(run("import sys; sys.stdout.buffer.write(b'ok \\xff\\xfe end')"), "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(run("import sys; print(sys.argv[1:])", "  one   two\tthree  "), "['one', 'two', 'three']\n");
  EXPECT_EQ(run("import sys; print(sys.argv[1:])", ""), "[]\n");
  // Unicode white space separates arguments too: a no-break space, an
  // ideographic space, a line separator.
  EXPECT_EQ(run("import sys; print(len(sys.argv) - 1)", "a\u00a0b c"), "3\n");
  // Separators at the start and end make no empty arguments, so only "x" and "y" are counted.
  EXPECT_EQ(run("import sys; print(len(sys.argv) - 1)", "\u3000x\u2028y\u00a0"), "2\n");
}

// A script that prints what the test case expects and then fails has failed.
TEST_F(ToolTestRunner, ANonZeroExitFailsWithTheStatusShown) {
  struct Case {
    const char* code;
    const char* error;
  };
  // The error is a status line followed by the same report a successful run would give. In the
  // last case the flush matters: SIGKILL gives Python no chance to write out its buffer, and
  // "half" would be lost.
  const Case cases[] = {
      {"print('expected text'); raise SystemExit(2)",
       "Tool test failed: the script exited with status 2\nexpected text\n"},
      {"import sys; sys.stderr.write('bad\\n'); sys.exit(3)",
       "Tool test failed: the script exited with status 3\n--- Error Output ---\nbad\n"},
      {"raise SystemExit(1)", "Tool test failed: the script exited with status 1\nExecuted with no output."},
      {"import os, signal; print('half', flush=True); os.kill(os.getpid(), signal.SIGKILL)",
       "Tool test failed: the script was ended by signal 9\nhalf\n"},
  };
  for (const auto& c : cases) {
    auto r = run_tool_test("python", c.code, std::nullopt);
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().message(), c.error) << c.code;
  }
}

TEST_F(ToolTestRunner, TheScriptFileIsPrivateTemporaryAndRemoved) {
  const std::string out = run("import os, stat; print(__file__); print(oct(stat.S_IMODE(os.stat(__file__).st_mode)))");
  // The script prints its own path on the first line and its mode on the second.
  const std::string path = out.substr(0, out.find('\n'));
  EXPECT_THAT(fs::path(path).filename().string(), ::testing::MatchesRegex("[.]tmp[A-Za-z0-9]{6}"));
  EXPECT_TRUE(fs::path(path).is_absolute());
  EXPECT_NE(out.find("0o600"), std::string::npos);
  // The script could read its file while running, so the file existed then and must be gone once
  // the call has returned.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ToolTestRunner, BothStreamsBeyondOneMebibyteArrive) {
  // Two megabytes go to standard error before anything goes to standard output. A runner that read
  // standard output to its end first would hang, because the script blocks once the other pipe is
  // full.
  const std::string report =
      run("import sys\n"
          "sys.stderr.write('e' * 2_000_000)\n"
          "sys.stderr.flush()\n"
          "sys.stdout.write('o' * 1_500_000)\n");
  ASSERT_EQ(report.size(), 1'500'000u + 1 + std::string("--- Error Output ---\n").size() + 2'000'000u);
  EXPECT_EQ(report.substr(1'500'000, 23), "\n--- Error Output ---\ne");
}

TEST_F(ToolTestRunner, TimeOutKillsTheScriptAndWhatItStarted) {
  testing::TempDir dir;
  ::setenv("KESTRUNE_TOOL_TEST_TIMEOUT_MS", "+400", 1);
  // The path reaches the script as sys.argv[1] after the input is split at white space, so it must
  // contain none.
  const auto pid_file = dir / "child.pid";
  const auto start = std::chrono::steady_clock::now();
  auto r = run_tool_test("python",
                         "import subprocess, sys, time\n"
                         "child = subprocess.Popen(['sleep', '60'])\n"
                         "open(sys.argv[1], 'w').write(str(child.pid))\n"
                         "time.sleep(60)\n",
                         pid_file.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Tool test timed out after 400 ms");
  // Script and child each sleep for 60 seconds, so returning within 10 shows that the runner
  // waited for neither.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  std::ifstream in(pid_file);
  std::string pid;
  ASSERT_TRUE(std::getline(in, pid));
  bool gone = false;
  // The child may take a moment to disappear after the kill, so it is polled for up to 200 rounds
  // of 10 ms, about two seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // The state letter stands two characters after the last ")". Searching from the right matters
    // because the program name in parentheses may contain one itself. A missing file means the
    // process is gone; "Z" means it is dead but not yet reaped.
    gone = !std::getline(stat, line) || line[line.rfind(')') + 2] == 'Z';
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the script's child " << pid << " survived the time-out";
}

TEST_F(ToolTestRunner, NoInterpreterIsReportedWithItsMessage) {
  testing::TempDir empty;
  // Copied into a string before PATH is changed, since the pointer from getenv may not stay valid.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::unsetenv("KESTRUNE_PYTHON");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto r = run_tool_test("python", "print(1)", std::nullopt);
  ::setenv("PATH", path.c_str(), 1);
  // PATH has been put back by now. This check leaves the test when it fails, and TearDown does not
  // restore PATH.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No working Python interpreter found. Set KESTRUNE_PYTHON or install Python 3.");
}

TEST(ToolTestTimeout, ReadsOnlyPlainUnsignedMilliseconds) {
  struct Case {
    const char* value;
    uint64_t want;
  };
  // One leading "+" is allowed and 0 is kept as 0. Other text gives the default of 15000, and so
  // does 18446744073709551616, one above UINT64_MAX.
  const Case cases[] = {
      {"+500", 500},
      {"500", 500},
      {"0", 0},
      {" 500", 15000},
      {"500 ", 15000},
      {"5s", 15000},
      {"", 15000},
      {"+", 15000},
      {"-5", 15000},
      {"++5", 15000},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 15000},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_tool_test_timeout(c.value), c.want) << "'" << c.value << "'";
  // A null pointer is what getenv gives for an unset variable, and it means the default too.
  EXPECT_EQ(parse_tool_test_timeout(nullptr), 15000u);
}

TEST(RecordToolTestResult, StoresTheOutcomeAndIgnoresUnknownIds) {
  testing::TestStore store;
  // Borrows the id of a tool already in the store, so the case refers to a real one; with no tool
  // there, nothing would be inserted.
  store.exec("INSERT INTO tool_test_cases (tool_id, name, input) SELECT id, 'case', 'x' FROM tools LIMIT 1");
  const int64_t id = store.scalar("SELECT id FROM tool_test_cases");
  ASSERT_TRUE(record_tool_test_result(store.conn(), id, "pass", "report"));
  // No row has this id, yet the call succeeds; the checks below show that the existing case still
  // holds "pass" and "report".
  EXPECT_TRUE(record_tool_test_result(store.conn(), id + 100, "fail", "x"));
  auto rows = query_rows(store.conn(), "SELECT * FROM tool_test_cases", read_tool_test_case);
  ASSERT_TRUE(rows) << rows.error().to_string();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].last_status, "pass");
  EXPECT_EQ((*rows)[0].last_output, "report");
  ASSERT_TRUE((*rows)[0].last_run_at);
  // 19 characters is the length of "YYYY-MM-DD HH:MM:SS", without fraction or zone.
  EXPECT_EQ((*rows)[0].last_run_at->size(), 19u);
  EXPECT_FALSE((*rows)[0].expected_substring);
}

}  // namespace
}  // namespace kestrune::backend
