// Hostile arguments to the built program's command-line shell: option-like
// words, paths with "..", line breaks, invalid UTF-8 and a query near the
// system's size limit for one argument; and a model server that answers
// garbage. Each run ends with a status and records the query as given, and the
// database stays sound.
#include "db/connection.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrune {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using testing::ProgramRun;
using testing::run_program_in;
using testing::TempDir;

ProgramRun run_in(const TempDir& dir, std::vector<std::string> args) {
  return run_program_in(dir.path(), KESTRUNE_PROGRAM, args);
}

// The queries of the stored runs, oldest first.
std::vector<std::string> stored_queries(const TempDir& dir) {
  auto conn = db::Connection::open(dir / "kestrune.db");
  if (!conn) return {};
  auto check = db::query_one(*conn, "PRAGMA integrity_check", [](const db::Row& r) { return r.text_at(0); });
  EXPECT_TRUE(check && *check && **check == "ok");
  auto rows = db::query(*conn, "SELECT user_query FROM execution_runs ORDER BY started_at, id",
                        [](const db::Row& r) { return r.text_at(0); });
  return rows ? *rows : std::vector<std::string>{};
}

TEST(HostileShell, OddArgumentsAreAQueryLikeAnyOther) {
  FakeModelServer server(11434);
  server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct"}));
  server.set_default("/api/chat", FakeReply::chat("fine"));
  TempDir dir;
  // A first word with a leading dash asks for the window, which says it is not there.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-rf", "../../etc/passwd"}}) {
    ProgramRun r = run_in(dir, args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out.find("FINAL RESULT"), std::string::npos) << r.out;
  }
  const std::vector<std::vector<std::string>> cases = {
      {"remove", "--help"},       {"delete", "-rf", "../../etc/passwd"}, {"a\nb", "c\rd", "tab\there"},
      {"bad \xC3\x28 utf8 \xFF"}, {std::string(100'000, 'q')},  // just under the kernel's limit of one argument
      {"..", "/", "\\..\\"},
  };
  std::vector<std::string> want;
  for (const auto& args : cases) {
    ProgramRun r = run_in(dir, args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FINAL RESULT"), std::string::npos) << r.out.substr(0, 500) << r.err;
    std::string query;
    for (const auto& a : args) query += (query.empty() ? "" : " ") + a;
    want.push_back(query);
  }
  EXPECT_EQ(stored_queries(dir), want);
  // Nothing was written outside the program's folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "etc"));
}

TEST(HostileShell, AModelServerThatAnswersGarbageGivesAnAnswerNotACrash) {
  FakeModelServer server(11434);
  server.set_default("/api/tags", FakeReply::json("{not json"));
  server.set_default("/api/chat", FakeReply::json(std::string(1 << 20, '{')));
  TempDir dir;
  ProgramRun r = run_in(dir, {"what", "now"});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("FINAL RESULT"), std::string::npos) << r.out.substr(0, 500) << r.err;
  EXPECT_EQ(stored_queries(dir), std::vector<std::string>{"what now"});
}

}  // namespace
}  // namespace kestrune
