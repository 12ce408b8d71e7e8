/*
 * Checks how seed_database fills the agent, tool, link, supervisor and planner tables from
 * built-in entries, JSON definitions, preamble files and script folders. Each test runs inside an
 * empty temporary working directory, because those inputs are found by relative path, and adds
 * just the files it needs before seeding. Most tests clear the catalogue first, since the
 * migrations already fill it and filled groups are left alone. The groups run in sequence and stop
 * at the first error, which is returned to the caller.
 */
#include "startup/seed.h"

#include "backend/agents_tools.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_store.h"
#include "startup/seed_catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrune::db {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

// A project root with nothing in it; each test adds its definition files,
// preambles and script folders.
class Seeder : public ::testing::Test {
 protected:
  // Members are built in declaration order, so root must come before cwd, which uses its path.
  // Destruction runs in reverse, so cwd goes while the directory still exists.
  TempDir root;
  ScopedCwd cwd{root.path()};
  testing::TestStore store;
  Connection& conn = store.conn();

  int64_t count(const std::string& sql) { return store.scalar(sql); }
  std::string text(const std::string& sql) { return store.text(sql); }
  // The set ignores link order and hides duplicates, so the row count of agent_tools has to be
  // checked separately. An unknown agent gives an empty set.
  std::set<std::string> tools_of(const std::string& agent) {
    auto agents = backend::list_agents(conn);
    EXPECT_TRUE(agents);
    for (const auto& a : *agents) {
      if (a.name == agent) return {a.tools.begin(), a.tools.end()};
    }
    return {};
  }
};

TEST_F(Seeder, AFreshDatabaseIsLeftAsTheMigrationsFilledIt) {
  // Joins the ids of five tables into one string, so an added, removed or renumbered row changes
  // it. Edits to other columns would not show, and supervisor_agents is not covered.
  const std::string fingerprint =
      "SELECT (SELECT group_concat(id) FROM agents) || (SELECT group_concat(id) FROM tools) || "
      "(SELECT group_concat(id) FROM agent_tools) || (SELECT group_concat(id) FROM supervisors) || "
      "(SELECT group_concat(id) FROM planners)";
  const std::string before = text(fingerprint);
  ASSERT_TRUE(seed_database(conn));
  EXPECT_EQ(text(fingerprint), before);
}

TEST_F(Seeder, AnEmptiedCatalogueGetsTheBuiltInCast) {
  store.clear_catalogue();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(seed_database(conn));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(count("SELECT COUNT(*) FROM agents"), 10);
  // Seeded ids have at least 19 digits, which keeps them clear of small hand-picked ids and still
  // fits a signed 64-bit integer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agents WHERE id < 1000000000000000000"), 0);
  // The root holds no preamble files here, so the orchestrator and the planners fall back to this
  // text, while domains with fixed instructions get their own.
  EXPECT_EQ(text("SELECT instructions FROM agents WHERE name = 'Master Orchestrator'"), "Default preamble");
  EXPECT_EQ(text("SELECT instructions FROM agents WHERE name = 'Office Planner'"), "Default preamble");
  EXPECT_EQ(text("SELECT instructions FROM agents WHERE domain = 'kestrune'"), *fixed_agent_instructions("kestrune"));
  // Checking lengths pins the long texts without repeating them, so an edit to the wording must
  // update these numbers.
  EXPECT_EQ(count("SELECT LENGTH(instructions) FROM agents WHERE domain = 'kestrune'"), 165);
  EXPECT_EQ(count("SELECT LENGTH(instructions) FROM agents WHERE domain = 'computer'"), 409);
  EXPECT_EQ(count("SELECT LENGTH(instructions) FROM agents WHERE domain = 'vision'"), 125);
  EXPECT_EQ(count("SELECT LENGTH(instructions) FROM agents WHERE domain = 'synthesizer'"), 365);
  // The two sentences meet without a space, and this check holds the stored text to exactly that.
  EXPECT_NE(text("SELECT instructions FROM agents WHERE domain = 'computer'").find("policies.Prefer"),
            std::string::npos);
  // Joining NULL with || makes the whole result NULL in SQL, so IFNULL is needed to show that code
  // is unset.
  EXPECT_EQ(text("SELECT model || '|' || version || '|' || IFNULL(code, 'NULL') || '|' || response_format FROM "
                 "agents WHERE name = 'Web Planner'"),
            "llama3|1.0.0|NULL|json");

  // Twelve rows match every condition and the next check finds twelve rows in total, so no tool
  // deviates from these defaults.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tools WHERE language = 'native' AND code = '// Native Implementation' AND "
                  "script_path IS NULL AND required_intent IS NULL AND safety_level = 'standard' AND version = "
                  "'1.0.0'"),
            12);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tools"), 12);

  EXPECT_EQ(tools_of("Master Orchestrator"),
            (std::set<std::string>{"os_tool", "app_launcher", "clipboard_read", "clipboard_write"}));
  EXPECT_EQ(tools_of("Chat Assistant"), (std::set<std::string>{"web_search", "stealth_search", "charting"}));
  EXPECT_EQ(tools_of("Computer Operator"),
            (std::set<std::string>{"os_tool", "vision_analysis", "charting", "app_launcher", "clipboard_read",
                                   "clipboard_write", "document_writer"}));
  EXPECT_EQ(tools_of("Desktop Planner"),
            (std::set<std::string>{"app_launcher", "clipboard_read", "clipboard_write", "document_writer"}));
  EXPECT_EQ(tools_of("Office Planner"), (std::set<std::string>{"document_writer"}));
  // The sets above hold 4 + 3 + 7 + 4 + 1 = 19 tools, so there are no duplicate links and the
  // other five agents have none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_tools"), 19);

  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisors"), 8);
  EXPECT_EQ(text("SELECT substr(instructions, 1, 35) FROM supervisors WHERE domain = 'text_writer'"),
            "You are the Text Writer supervisor.");
  EXPECT_EQ(text("SELECT instructions FROM supervisors WHERE domain = 'web'"),
            supervisor_instructions("Web Supervisor"));
  EXPECT_NE(text("SELECT instructions FROM supervisors WHERE domain = 'web'").find("\"I cannot show images\""),
            std::string::npos);
  EXPECT_EQ(text("SELECT artifact_fast_path_keywords FROM supervisors WHERE domain = 'chat'"),
            "explain,summarize,analyze,read,describe,what is this,tell me about,review,interpret,break down,walk me "
            "through");
  // One supervisor with keywords and seven with NULL account for all eight.
  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisors WHERE artifact_fast_path_keywords IS NULL"), 7);
  // Reads as priority 25, skip flag 0, style detailed, two more flags at 0, version 1.0.0, and a
  // dash for each of the two NULL columns.
  EXPECT_EQ(text("SELECT routing_priority || skip_fast_path_if_artifacts || report_style || bypass_synthesizer || "
                 "hide_evidence || version || IFNULL(code, '-') || IFNULL(verification_agent_id, '-') FROM "
                 "supervisors WHERE domain = 'computer'"),
            "250detailed001.0.0--");
  // Sorting inside the subquery gives the joined text a stable order. Five supervisors have one
  // agent each, leaving three of the eight without any.
  EXPECT_EQ(text("SELECT group_concat(x, ';') FROM (SELECT s.domain || '>' || a.name AS x FROM supervisor_agents sa "
                 "JOIN supervisors s ON s.id = sa.supervisor_id JOIN agents a ON a.id = sa.agent_id ORDER BY x)"),
            "chat>Chat Assistant;computer>Computer Operator;desktop>Desktop Planner;office>Office Planner;"
            "vardelin>Vardelin Planner");
  // The joins above drop a link whose supervisor or agent is missing; counting the raw rows would
  // reveal it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisor_agents"), 5);

  EXPECT_EQ(count("SELECT COUNT(*) FROM planners"), 4);
  // The empty field between the bars means code is an empty string here, not NULL as it is for
  // agents; a NULL would have wiped out the whole result.
  EXPECT_EQ(text("SELECT instructions || '|' || domain || '|' || code || '|' || model FROM planners WHERE name = "
                 "'Office Planner'"),
            "Plan office tasks step by step. Use the domain 'office'.|office_planner||qwen2.5:7b-instruct");
}

TEST_F(Seeder, DefinitionFilesAndPreamblesShapeTheAgents) {
  store.clear_catalogue();
  // This file names a built-in agent and its domain, and carries an extra key that must not stop
  // it from loading.
  root.write("config/agents/a.json", R"json({"name": "Chat Assistant", "domain": "chat", "instructions": "from file",
                                             "code": "print(1)", "model": "m", "version": "9", "extra": 1})json");
  root.write("config/agents/b.json", R"({"name": "Other", "domain": "vision"})");
  root.write("config/agents/c.json", "[1, 2]");
  root.write("config/agents/d.json", R"({"name": 5, "domain": "numbered"})");
  root.write("config/agents/e.JSON", R"({"name": "Upper", "domain": "upper"})");
  root.write("config/agents/f.txt", R"({"name": "Text", "domain": "text"})");
  // Text that does not parse must not make the whole seeding fail.
  root.write("config/agents/g.json", "{ not json");
  root.write("config/agents/h.json", R"({"name": "Twin 1", "domain": "twins"})");
  root.write("config/agents/i.json", R"({"name": "Twin 2", "domain": "twins"})");
  root.write("src/engine/agents/master_planner/preamble.md", "You plan.\n");
  ASSERT_TRUE(seed_database(conn));

  EXPECT_EQ(text("SELECT instructions || '|' || code || '|' || model || '|' || version FROM agents WHERE domain = "
                 "'chat'"),
            "from file|print(1)|m|9");
  // The file stands in for the built-in agent of the same name, so there is no second row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agents WHERE name = 'Chat Assistant'"), 1);
  // A file that shares only the domain of a built-in agent gives way to it: the name Other is
  // gone.
  EXPECT_EQ(text("SELECT name FROM agents WHERE domain = 'vision'"), "Vision Assistant");
  // JSON without usable fields still produces an agent, made of defaults in every column and
  // placed in the domain core.
  EXPECT_EQ(text("SELECT name || '|' || description || '|' || model || '|' || version || '|' || instructions || '|' "
                 "|| IFNULL(code, 'NULL') FROM agents WHERE domain = 'core'"),
            "Unknown||qwen2.5:7b-instruct|1.0.0||NULL");
  // A name of the wrong type, here the number 5, is treated like a missing one.
  EXPECT_EQ(text("SELECT name FROM agents WHERE domain = 'numbered'"), "Unknown");
  // The extension is matched exactly, so .JSON and .txt files are passed over.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agents WHERE domain IN ('upper', 'text')"), 0);
  // Two files claim this domain and one agent remains. The check leaves open which of them it is.
  EXPECT_EQ(count("SELECT COUNT(*) FROM agents WHERE domain = 'twins'"), 1);
  // The preamble is stored as read, with its final newline, and affects only the agent its folder
  // belongs to.
  EXPECT_EQ(text("SELECT instructions FROM agents WHERE name = 'Master Orchestrator'"), "You plan.\n");
  EXPECT_EQ(text("SELECT instructions FROM agents WHERE name = 'Web Planner'"), "Default preamble");
}

TEST_F(Seeder, ScriptFoldersGiveTheFirstScriptOfEachNameAndNativeToolsWin) {
  store.clear_catalogue();
  // Three folders offer a lookup script. The web folder is searched before stealth, and
  // tool_scripts before src/engine/scripts, so this one wins.
  root.write("tool_scripts/web/lookup.py", "print('web lookup')\n");
  root.write("tool_scripts/stealth/lookup.py", "print('stealth lookup')\n");
  root.write("tool_scripts/stealth/http_request.py", "print('http')\n");
  // Shares its name with a native tool, so it must not replace it or add a second row.
  root.write("tool_scripts/desktop/web_search.py", "print('shadowed')\n");
  root.write("tool_scripts/web/notes.PY", "x");
  root.write("tool_scripts/web/notes.txt", "x");
  // Only certain domain folders are scanned, and this one is not among them.
  root.write("tool_scripts/other/ignored.py", "x");
  root.write("src/engine/scripts/web/engine_tool.py", "print('engine')\n");
  root.write("src/engine/scripts/web/lookup.py", "print('later folder')\n");
  root.write("agents-scripts/desktop/helper.py", "print('helper')\n");
  ASSERT_TRUE(seed_database(conn));

  // The description is built from the script name and its folder, and the path is kept relative to
  // the project root.
  EXPECT_EQ(text("SELECT description || '|' || script_path || '|' || code || '|' || language || '|' || version FROM "
                 "tools WHERE name = 'lookup'"),
            "lookup tool for web domain|tool_scripts/web/lookup.py|print('web lookup')\n|python|1.0.0");
  EXPECT_EQ(text("SELECT script_path FROM tools WHERE name = 'engine_tool'"), "src/engine/scripts/web/engine_tool.py");
  EXPECT_EQ(text("SELECT script_path FROM tools WHERE name = 'helper'"), "agents-scripts/desktop/helper.py");
  EXPECT_EQ(text("SELECT language FROM tools WHERE name = 'web_search'"), "native");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tools WHERE name IN ('notes', 'ignored')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tools WHERE name = 'web_search'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tools"), 12 + 4);  // lookup, http_request, engine_tool, helper
}

TEST_F(Seeder, LinkRulesReachDomainsByLikePrefix) {
  // Emptying agent_tools alone leaves the other groups filled, so just the links are seeded.
  // SQLite's LIKE ignores ASCII case, which lets COMPUTER match, and its underscore stands for any
  // one character, so a pattern such as web_supervisor also covers webXsupervisor.
  store.exec(
      "DELETE FROM agent_tools;"
      "INSERT INTO agents (id, name, domain) VALUES (1, 'Helper', 'computer_helper'), (2, 'Odd', "
      "'webXsupervisor'), (3, 'Loud', 'COMPUTER');");
  // The migrations supply ten supervisors and the built-in cast has eight, so ten afterwards means
  // that group was not rewritten.
  ASSERT_TRUE(seed_database(conn));
  EXPECT_TRUE(tools_of("Helper").count("os_tool"));
  EXPECT_TRUE(tools_of("Loud").count("vision_analysis"));
  EXPECT_TRUE(tools_of("Odd").count("web_links"));
  // Only the link group was written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisors"), 10);
}

TEST_F(Seeder, AFailingGroupRollsBackAndLaterGroupsAreNotTried) {
  store.clear_catalogue();
  // Aborts on one particular agent, so the zero count below also covers agents inserted before it
  // in the same group.
  store.exec(
      "CREATE TRIGGER no_web_planner BEFORE INSERT ON agents WHEN NEW.domain = 'web_planner' BEGIN "
      "SELECT RAISE(ABORT, 'agents are frozen'); END;");
  auto st = seed_database(conn);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "agents are frozen");
  EXPECT_EQ(count("SELECT COUNT(*) FROM agents"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tools"), 0);

  // The rollback left the agents table empty, so the second run seeds it again and gets as far as
  // the planners. The groups finished before that failure are kept, which the eight supervisors
  // show.
  store.exec(
      "DROP TRIGGER no_web_planner;"
      "CREATE TRIGGER no_desktop_planner BEFORE INSERT ON planners WHEN NEW.domain = 'desktop_planner' BEGIN "
      "SELECT RAISE(ABORT, 'planners are frozen'); END;");
  st = seed_database(conn);
  ASSERT_FALSE(st);
  // Planners are written one by one: the two before the failure stay.
  EXPECT_EQ(count("SELECT COUNT(*) FROM planners"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisors"), 8);
}

}  // namespace
}  // namespace kestrune::db
