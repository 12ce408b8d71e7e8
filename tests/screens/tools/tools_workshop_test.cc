// The tools workshop: verdicts, names and tones as tables, the test-case data
// access, the page through the in-process host over a migrated database
// (selection sync, one save per typed word, failures in words) and the
// harness with Debian's python3 (output, time-out, newer run wins, leaving
// the page kills the child).
#include "screens/tools/tools.h"

#include "screens/support/screen_fixture.h"
#include "screens/workshop_parts/code_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kestrune::screens::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

TEST(ToolVerdict, Table) {
  struct Case {
    const char* output;
    const char* expected;
    const char* status;
    const char* report;
    const char* line;
  };
  // A blank expectation asks for no match, so the report is the bare output. Otherwise the
  // expectation is trimmed before the search: "  world " is looked up and reported as "world". The
  // search respects case, so "WORLD" is not found in "hello world".
  const Case cases[] = {
      {"hello world", "", "pass", "hello world", "Tool test completed."},
      {"hello world", "   ", "pass", "hello world", "Tool test completed."},
      {"hello world", "  world ", "pass", "Expectation: PASS\nExpected substring found: world\n\nhello world",
       "Tool test passed expected match."},
      {"hello world", "WORLD", "fail", "Expectation: FAIL\nMissing expected substring: WORLD\n\nhello world",
       "Tool test failed expected match."},
  };
  for (const auto& c : cases) {
    const Verdict v = tool_test_verdict(c.output, c.expected);
    EXPECT_EQ(v.status, c.status) << c.expected;
    EXPECT_EQ(v.report, c.report) << c.expected;
    EXPECT_EQ(v.status_line, c.line) << c.expected;
  }
}

TEST(ToolVerdict, NamesLanguagesPillsAndCaseTexts) {
  EXPECT_EQ(tool_name_problem("web_search", "python"), std::nullopt);
  EXPECT_EQ(tool_name_problem("../x", "native"), std::nullopt);  // not staged: free text
  // The explicit length 3 keeps the NUL inside "a\0b"; without it the string would end at "a" and
  // be a valid name. 256 characters is one over the limit, and the 255-character name below is the
  // longest accepted.
  for (std::string bad : {std::string(""), std::string(".hidden"), std::string("a/b"), std::string("a\\b"),
                          std::string("a\0b", 3), std::string(256, 'x')}) {
    EXPECT_TRUE(tool_name_problem(bad, "python")) << bad;
  }
  EXPECT_FALSE(tool_name_problem(std::string(255, 'x'), "python"));
  EXPECT_EQ(highlight_language_class("Python"), "language-python");
  // Only characters that cannot end an HTML attribute survive: quotes, spaces, the equals sign and
  // brackets are dropped, which leaves "xonloadalert1". When nothing survives, as with "<>", the
  // class falls back to "language-none".
  EXPECT_EQ(highlight_language_class("x\" onload=\"alert(1)"), "language-xonloadalert1");
  EXPECT_EQ(highlight_language_class(""), "language-none");
  EXPECT_EQ(highlight_language_class("<>"), "language-none");
  // Running wins over an unsaved draft, so the pill reads "Running" when both flags are set.
  EXPECT_EQ(harness_pill(true, true).text, "Running");
  EXPECT_EQ(harness_pill(false, true).text, "Draft");
  EXPECT_EQ(harness_pill(false, false).text, "Ready");
  EXPECT_THAT(safety_pill("dangerous").classes, HasSubstr("red"));
  EXPECT_THAT(safety_pill("high").classes, HasSubstr("amber"));
  // Levels are compared with their case: "Dangerous" is not "dangerous" and gets the blue pill.
  EXPECT_THAT(safety_pill("Dangerous").classes, HasSubstr("blue"));
  ToolTestCaseRecord c;
  c.name = "Smoke";
  EXPECT_EQ(loaded_case_text(c), "Loaded test case: Smoke");
  c.last_status = "fail";
  EXPECT_EQ(loaded_case_text(c), "Loaded test case: Smoke (fail)");
  EXPECT_EQ(case_name_refusal("  \t"), "Give the test case a name before saving.");
  EXPECT_EQ(case_name_refusal(" a "), std::nullopt);
}

TEST(ToolStore, CreateDefaultsAndCasesInUpdateOrder) {
  testing::TestStore store;
  store.clear_catalogue();
  auto a = backend::create_tool(store.conn());
  auto b = backend::create_tool(store.conn());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // Joining the columns checks a whole row in one comparison. In SQLite a NULL operand makes the
  // whole || result NULL, hence the IFNULL around required_intent. The empty code and script_path
  // show up as two bars in a row.
  EXPECT_EQ(store.text("SELECT name || '|' || description || '|' || code || '|' || language || '|' || script_path || "
                       "'|' || IFNULL(required_intent, 'NULL') || '|' || safety_level || '|' || version FROM tools "
                       "WHERE id = " +
                       std::to_string(*a)),
            "New Tool|A new native tool||native||NULL|standard|1.0.0");
  // Case id 0 inserts a new row, while a real id, as further down, updates that row. A blank
  // expectation is stored as NULL, but " word " keeps its spaces: trimming belongs to the verdict,
  // not to the storage.
  ASSERT_TRUE(backend::save_tool_test_case(store.conn(), 0, *a, "one", "in", "   "));
  ASSERT_TRUE(backend::save_tool_test_case(store.conn(), 0, *a, "two", "", " word "));
  // Equal times leave the id as the only thing that can decide the order.
  store.exec("UPDATE tool_test_cases SET updated_at = '2020-01-01 00:00:00'");
  auto cases = *backend::list_tool_test_cases(store.conn(), *a);
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].name, "two");  // equal times: the larger id first
  EXPECT_EQ(cases[0].expected_substring, " word ");
  EXPECT_EQ(cases[1].expected_substring, std::nullopt);
  ASSERT_TRUE(backend::record_tool_test_result(store.conn(), cases[1].id, "pass", "ok"));
  // "one!" has the smaller id, so only an updated_at later than the 2020 value shared by both rows
  // can bring it to the front.
  ASSERT_TRUE(backend::save_tool_test_case(store.conn(), cases[1].id, *a, "one!", "in", ""));
  cases = *backend::list_tool_test_cases(store.conn(), *a);
  EXPECT_EQ(cases[0].name, "one!");
  EXPECT_EQ(cases[0].last_status, "pass");  // an update keeps the last outcome
}

// Mounts the workshop over two seeded tools, with tool 10 selected and its one test case listed.
// Each test gets its own store, host and worker through a fresh fixture object.
class ToolsWorkshopTest : public ::testing::Test {
 protected:
  // The interpreter path is set once, before the first test of the suite can start a script.
  static void SetUpTestSuite() { setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1); }
  void SetUp() override {
    f.store().clear_catalogue();
    // Tool 10 has no intent and owns the only test case; tool 11 has an intent and no cases, so
    // switching between them shows both states. The trigger is created after the inserts and fires
    // per updated row, so tool_writes starts empty and then counts the page's saves.
    f.store().exec(
        "INSERT INTO tools (id, name, description, code, language, script_path, required_intent, safety_level, "
        "version) VALUES "
        "(10, 'echo_tool', 'Echoes', 'import sys\nprint(\"echo:\", *sys.argv[1:])', 'python', NULL, NULL, "
        "'standard', '1.0.0'),"
        "(11, 'other_tool', 'Other', 'print(2)', 'python', 'x.py', 'chart', 'dangerous', '1.0.0');"
        "INSERT INTO tool_test_cases (id, tool_id, name, input, expected_substring, last_status) VALUES "
        "(1, 10, 'Smoke', 'hi there', 'echo', 'fail');"
        "CREATE TABLE tool_writes (n INTEGER);"
        "CREATE TRIGGER count_tool_writes AFTER UPDATE ON tools BEGIN INSERT INTO tool_writes VALUES (1); END;");
    f.mount(ToolsWorkshop);
    // The lists arrive from the database worker after the mount. The saved cases appear only once
    // a tool is selected and its cases are loaded, so tests can use the harness straight away.
    ASSERT_TRUE(f.run_until([&] { return f.id("tool-workbench") && f.id("saved-cases"); }));
    f.settle();
  }
  // Gives up with false after the default limit of run_until, ten seconds.
  bool wait_status(const std::string& want) {
    return f.run_until([&] { return f.text("workbench-status") == want; });
  }
  int64_t writes() { return f.store().scalar("SELECT COUNT(*) FROM tool_writes"); }
  testing::ScreenFixture f;
};

TEST_F(ToolsWorkshopTest, SelectionSyncKeepsDraftsOnReloadAndResetsOnAnotherTool) {
  EXPECT_EQ(f.text("tools-count"), "2 Total");
  EXPECT_EQ(f.id("tool-code-input").prop("value"), "import sys\nprint(\"echo:\", *sys.argv[1:])");
  EXPECT_EQ(f.text("tool-draft-pill"), "Synced");
  EXPECT_EQ(f.text("tool-guardrail"), "Intent guardrail: No intent guardrails configured.");
  EXPECT_EQ(f.id("test-case-name").prop("value"), "Default Case");

  // Two kinds of unsaved state are set up here, a code draft and a loaded test case. The reload
  // that follows the description save must leave both alone.
  f.id("tool-code-input").input("print('draft')");
  EXPECT_EQ(f.text("tool-draft-pill"), "Draft Logic");
  f.host().find_all_by_test_id("test-case-load")[0].click();
  EXPECT_EQ(f.text("workbench-status"), "Loaded test case: Smoke (fail)");
  EXPECT_EQ(f.text("test-case-save"), "Update Case");
  // A field save reloads the list: the draft and the harness stay.
  f.id("tool-description").input("Echoes back");
  // Field saves wait for a pause in typing. Moving the host's time forward ends the pause without
  // really sleeping.
  f.host().advance(300ms);
  ASSERT_TRUE(
      f.run_until([&] { return f.store().text("SELECT description FROM tools WHERE id = 10") == "Echoes back"; }));
  f.settle();
  EXPECT_EQ(f.id("tool-code-input").prop("value"), "print('draft')");
  EXPECT_EQ(f.text("test-case-save"), "Update Case");
  // The stored code is still the seeded one: saving a field does not carry the code draft along.
  EXPECT_THAT(f.store().text("SELECT code FROM tools WHERE id = 10"), StartsWith("import sys"));

  // Card 1 is tool 11. Another tool drops the draft and the loaded case, so the code comes from
  // its row, the case name returns to the default and the save button offers a new case again.
  f.host().find_all_by_test_id("tool-card")[1].click();
  f.settle();
  EXPECT_EQ(f.id("tool-code-input").prop("value"), "print(2)");
  EXPECT_EQ(f.id("test-case-name").prop("value"), "Default Case");
  EXPECT_EQ(f.text("test-case-save"), "Save Case");
  EXPECT_FALSE(f.id("saved-cases"));
  EXPECT_EQ(f.text("tool-guardrail"), "Intent guardrail: chart");
}

TEST_F(ToolsWorkshopTest, ATypedWordSavesOnceAndNameThenDescriptionKeepsBoth) {
  const int64_t before = writes();
  // Five inputs over two fields must end in a single UPDATE that carries both values. If each
  // field had its own save, the count would go up by two, or the later save could put back the old
  // name.
  for (const char* v : {"e", "ec", "ech", "echo_renamed"}) f.id("tool-name").input(v);
  f.id("tool-description").input("Both kept");
  EXPECT_EQ(writes(), before);  // nothing before the pause
  f.host().advance(300ms);
  ASSERT_TRUE(f.run_until([&] { return writes() == before + 1; }));
  // Settling before counting again gives a second, late write the chance to show up; the wait
  // above is already satisfied by the first.
  f.settle();
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(f.store().text("SELECT name || '|' || description FROM tools WHERE id = 10"), "echo_renamed|Both kept");
  // A name that cannot be a file is refused inline and never stored.
  f.id("tool-name").input("a/evil");
  EXPECT_THAT(f.text("tool-name-error"), HasSubstr("cannot contain"));
  f.host().advance(300ms);
  f.settle();
  EXPECT_EQ(f.store().text("SELECT name FROM tools WHERE id = 10"), "echo_renamed");
}

TEST_F(ToolsWorkshopTest, APendingFieldSaveIsWrittenWhenThePageGoes) {
  f.id("tool-intent").input("plot,graph");
  // The time is not advanced, so the save is still waiting for its pause when the page goes.
  // Unmounting has to write it rather than drop it, and the host still runs afterwards to let the
  // database job finish.
  f.host().unmount();
  ASSERT_TRUE(f.run_until(
      [&] { return f.store().text("SELECT IFNULL(required_intent, '') FROM tools WHERE id = 10") == "plot,graph"; }));
}

TEST_F(ToolsWorkshopTest, CodeSavePublishAndRollback) {
  f.id("tool-code-input").input("print('v2')");
  // With the worker held, the save job stays queued behind the gate and "Saving tool logic..." can
  // be read without a race. Nothing that needs the database can finish until release() is called.
  auto release = f.hold_database();  // the save cannot end before its status is read
  f.id("tool-save-logic").click();
  EXPECT_EQ(f.text("workbench-status"), "Saving tool logic...");
  release();
  ASSERT_TRUE(wait_status("Tool logic saved."));
  ASSERT_TRUE(f.run_until([&] { return f.text("tool-draft-pill") == "Synced"; }));
  f.id("tool-publish").click();
  ASSERT_TRUE(wait_status("Snapshot published and logic synced."));
  EXPECT_THAT(f.store().text("SELECT version FROM tools WHERE id = 10"), StartsWith("snapshot-"));
  EXPECT_EQ(f.store().text("SELECT content || '|' || changelog FROM versions WHERE entity_id = 10"),
            "print('v2')|Version snapshot");
  f.id("tool-code-input").input("print('v3')");
  f.id("tool-save-logic").click();
  ASSERT_TRUE(wait_status("Tool logic saved."));
  // Two saves and one publish leave exactly one version row: only publishing makes a snapshot.
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("version-row").size() == 1; }));
  f.host().find_all_by_test_id("version-row")[0].click();
  ASSERT_TRUE(f.run_until([&] { return f.text("version-snapshot") == "print('v2')"; }));
  f.host().advance(kTypingPause);  // the copy of the text being edited follows the typing once it pauses
  EXPECT_EQ(f.text("version-current"), "print('v3')");
  f.id("rollback-snapshot").click();
  ASSERT_TRUE(f.run_until([&] { return f.store().text("SELECT code FROM tools WHERE id = 10") == "print('v2')"; }));
  // Before the rollback the editor and the store both held v3. The stored code is now v2, so the
  // pill reports a difference again.
  ASSERT_TRUE(f.run_until([&] { return f.text("tool-draft-pill") == "Draft Logic"; }));
  // The status line confirms the rollback instead of keeping "Tool logic saved.".
  const std::string tag = f.store().text("SELECT version_tag FROM versions WHERE entity_id = 10");
  ASSERT_TRUE(wait_status("Rolled back to " + tag + "."));
  // A rollback restores the code and leaves the tool's other fields as they are.
  EXPECT_EQ(f.store().text("SELECT description FROM tools WHERE id = 10"), "Echoes");
}

TEST_F(ToolsWorkshopTest, FailuresAreShownInWords) {
  // The triggers are added after the page has loaded, so the seeding and the first load are not
  // affected. RAISE(ABORT) makes each statement fail with the given text, which must appear at the
  // end of the page's own sentence.
  f.store().exec(
      "CREATE TRIGGER frozen BEFORE UPDATE ON tools BEGIN SELECT RAISE(ABORT, 'tools are frozen'); END;"
      "CREATE TRIGGER no_delete BEFORE DELETE ON tool_test_cases BEGIN SELECT RAISE(ABORT, 'cases are frozen'); END;"
      "CREATE TRIGGER no_insert BEFORE INSERT ON tools BEGIN SELECT RAISE(ABORT, 'tools are frozen'); END;");
  f.id("tool-code-input").input("print('lost?')");
  f.id("tool-save-logic").click();
  ASSERT_TRUE(wait_status("Saving the tool logic failed: tools are frozen"));
  // Publishing stores the draft before it takes the snapshot. As that first step fails, no row may
  // reach versions, which the count below confirms.
  f.id("tool-publish").click();
  ASSERT_TRUE(wait_status("Nothing was published: the draft could not be stored: tools are frozen"));
  EXPECT_EQ(f.store().scalar("SELECT COUNT(*) FROM versions WHERE entity_id = 10"), 0);
  f.host().find_all_by_test_id("test-case-delete")[0].click();
  ASSERT_TRUE(wait_status("Deleting the test case failed: cases are frozen"));
  f.id("tool-new").click();
  ASSERT_TRUE(wait_status("Creating the tool failed: tools are frozen"));
  f.id("test-case-name").input("   ");
  f.id("test-case-save").click();
  // The name is refused on the page without asking the database, so the status can be read at
  // once, with no wait.
  EXPECT_EQ(f.text("workbench-status"), "Give the test case a name before saving.");
}

TEST_F(ToolsWorkshopTest, HarnessRunsThePythonDraftAndRecordsTheLoadedCase) {
  f.host().find_all_by_test_id("test-case-load")[0].click();
  f.id("tool-code-input").input("import sys\nprint('out', *sys.argv[1:])\nraise ValueError('boom')");
  // The loaded case expects "echo", which this script does not print. Clearing the field leaves
  // the exit status as the only reason for the test to fail.
  f.id("test-expected").input("");
  f.id("tool-test").click();
  // These texts are set by the click itself. The script's result needs the host to run, so it
  // cannot replace them before they are read.
  EXPECT_EQ(f.text("test-output"), "Running test...");
  EXPECT_EQ(f.text("harness-pill"), "Running");
  EXPECT_THAT(f.text("tool-test"), HasSubstr("Testing..."));
  // The script raised: whatever it printed, the exit status fails the test.
  ASSERT_TRUE(wait_status("Tool test failed."));
  const std::string out = f.text("test-output");
  EXPECT_THAT(out, StartsWith("Test Error: Tool test failed: the script exited with status 1\n"
                              "out hi there\n\n--- Error Output ---\nTraceback"));
  EXPECT_THAT(out, HasSubstr("ValueError: boom"));
  // The loaded case already read "fail": its stored report shows the new run.
  ASSERT_TRUE(f.run_until([&] { return f.text("harness-pill") == "Draft"; }));
  EXPECT_EQ(f.text("test-case-status"), "fail");
  EXPECT_EQ(f.store().text("SELECT last_output FROM tool_test_cases WHERE id = 1"), out);
  // Saving a new case from the harness.
  f.id("test-case-clear").click();
  f.id("test-case-name").input("Second");
  f.id("test-case-save").click();
  ASSERT_TRUE(wait_status("Test case saved."));
  ASSERT_TRUE(f.run_until([&] { return f.host().find_all_by_test_id("test-case").size() == 2; }));
}

// A script that starts a sleeping grandchild and writes its pid, so the test
// can see whether the process group went.
std::string sleeper_code(const std::filesystem::path& pid_file) {
  // Both processes sleep for 30 seconds, far longer than gone() watches, so a process that
  // disappears in that time was killed and did not just end. CPython closes the unnamed file
  // object as soon as the write returns, which flushes the pid before the script goes to sleep.
  return "import subprocess, time\np = subprocess.Popen(['sleep', '30'])\nopen(" + std::string("'") +
         pid_file.string() + "', 'w').write(str(p.pid))\ntime.sleep(30)\n";
}

// Signal 0 delivers nothing and only asks whether the process can be signalled; a failing call
// counts as gone. It polls 200 times at 10 ms, about two seconds, since a killed process takes a
// moment to be reaped. A missing or unreadable pid gives false, and so does 0, which kill() would
// take as the caller's own process group.
bool gone(const std::filesystem::path& pid_file) {
  std::ifstream in(pid_file);
  int pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(ToolsWorkshopTest, HostileOutputStaysText) {
  const std::string hostile = "<script>alert(1)</script><img src=x onerror=alert(2)>";
  f.id("tool-code-input").input("print('" + hostile + "')");
  f.id("tool-test").click();
  ASSERT_TRUE(wait_status("Tool test completed."));
  // print adds the newline. An exact match shows that the tags arrived as characters; parsed as
  // markup, they would be missing from the text and appear as elements in the two searches below.
  EXPECT_EQ(f.text("test-output"), hostile + "\n");
  EXPECT_TRUE(f.host().find_all_by_tag("script").empty());
  EXPECT_TRUE(f.host().find_all_by_tag("img").empty());
  // The text area holds the text as text (the page's script gives it to the highlighted copy).
  EXPECT_EQ(f.id("tool-code-input").prop("value"), "print('" + hostile + "')");
}

TEST_F(ToolsWorkshopTest, ANewerRunCancelsTheOlderAndLeavingThePageKillsTheChild) {
  const auto pid_file = f.store().dir() / "sleeper.pid";
  f.id("tool-code-input").input(sleeper_code(pid_file));
  f.id("tool-test").click();
  // The file exists, still empty, between the script's open and write, so the size is checked too.
  // gone() needs a readable pid.
  ASSERT_TRUE(
      f.run_until([&] { return std::filesystem::exists(pid_file) && std::filesystem::file_size(pid_file) > 0; }));
  f.id("tool-code-input").input("print('second run')");
  f.id("tool-test").click();
  // The pid belongs to the grandchild, so this shows that cancelling reaches the whole process
  // group and not just the Python process.
  EXPECT_TRUE(gone(pid_file));
  ASSERT_TRUE(wait_status("Tool test completed.")) << f.text("workbench-status") << " | " << f.text("test-output");
  // Only the newer run's output may be shown; the end of the cancelled run must not overwrite it.
  EXPECT_EQ(f.text("test-output"), "second run\n");
  EXPECT_EQ(f.text("harness-pill"), "Draft");

  // A file left from the first run would satisfy the next wait at once, and gone() would then
  // check a process that is already dead.
  std::filesystem::remove(pid_file);
  f.id("tool-code-input").input(sleeper_code(pid_file));
  f.id("tool-test").click();
  ASSERT_TRUE(
      f.run_until([&] { return std::filesystem::exists(pid_file) && std::filesystem::file_size(pid_file) > 0; }));
  f.host().unmount();
  EXPECT_TRUE(gone(pid_file));
}

TEST(ToolHarness, ATimeOutKillsASleepingGrandchild) {
  setenv("KESTRUNE_PYTHON", "/usr/bin/python3", 1);
  // 700 ms is far below the sleeper's 30 seconds, yet has to be long enough for Python to start
  // and write the pid, because gone() returns false without one. The variable is unset right after
  // the run so that later tests keep the normal limit.
  setenv("KESTRUNE_TOOL_TEST_TIMEOUT_MS", "700", 1);
  testing::TempDir dir;
  const auto pid_file = dir / "sleeper.pid";
  auto result = backend::run_tool_test("python", sleeper_code(pid_file), std::nullopt);
  unsetenv("KESTRUNE_TOOL_TEST_TIMEOUT_MS");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Tool test timed out after 700 ms");
  EXPECT_TRUE(gone(pid_file));
}

}  // namespace
}  // namespace kestrune::screens::tools
