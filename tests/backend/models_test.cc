/*
 * Checks how the names of installed models are fetched over HTTP and how one of them is picked. A
 * fake server plays the model service, and ModelLister asks it, caches the answer and falls back
 * to a fixed list when it gets nothing usable. choose_model then weighs the installed names
 * against a configured and a preferred one. resolve_model joins the steps: it reads the setting,
 * asks the lister and applies the choice.
 */
#include "backend/models.h"

#include "backend/settings.h"
#include "fixtures/fake_model_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune::backend {
namespace {

using testing::FakeModelServer;
using testing::FakeReply;
using Names = std::vector<std::string>;

TEST(ListModels, AnswersAreReadAndCachedForUnderEightSeconds) {
  FakeModelServer server;
  // Four entries but two names: one entry has no name and one has a number for it, and both are
  // skipped without failing the answer.
  server.set_default("/api/tags",
                     FakeReply::json(R"({"models":[{"name":"a:1"},{"size":3},{"name":7},{"name":"b:2"}]})"));
  // The fake clock moves the cache's age without real waiting.
  FakeClock clock;
  ModelLister lister(server.base_url(), clock.clock());
  EXPECT_EQ(lister.list(), (Names{"a:1", "b:2"}));
  clock.advance_ms(3000);
  EXPECT_EQ(lister.list(), (Names{"a:1", "b:2"}));
  EXPECT_EQ(server.count("/api/tags"), 1u);
  clock.advance_ms(4999);  // 7.999 s: still 7 whole seconds
  (void)lister.list();
  EXPECT_EQ(server.count("/api/tags"), 1u);
  // 3000 + 4999 + 1 ms make exactly 8 whole seconds, at which point the cached answer is too old
  // and a second request goes out.
  clock.advance_ms(1);
  (void)lister.list();
  EXPECT_EQ(server.count("/api/tags"), 2u);
}

TEST(ListModels, AnswerShapesAndFailures) {
  struct Case {
    const char* name;
    FakeReply reply;
    Names listed;
    bool checked_ok;
    Names checked;
  };
  // An empty array is a real answer, so no fallback is used. Text that is not JSON is an error for
  // list_checked. JSON without a models array is a success with no names there, even with status
  // 500, while list gives the fallback.
  const Case cases[] = {
      {"empty list", FakeReply::json(R"({"models":[]})"), {}, true, {}},
      {"not json", FakeReply::json("<html>oops</html>"), fallback_models(), false, {}},
      {"error status without models", FakeReply::json(R"({"error":"boom"})", 500), fallback_models(), true, {}},
      {"models not an array", FakeReply::json(R"({"models":{}})"), fallback_models(), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelServer server;
    server.set_default("/api/tags", c.reply);
    // A new lister for each case, so no cached answer carries over.
    ModelLister lister(server.base_url());
    EXPECT_EQ(lister.list(), c.listed);
    auto checked = lister.list_checked();
    ASSERT_EQ(static_cast<bool>(checked), c.checked_ok);
    if (checked) {
      EXPECT_EQ(*checked, c.checked);
    }
  }
}

TEST(ListModels, RefusedAndHangingServersGiveTheFallbackInBoundedTime) {
  // Declared outside the block because the server must be gone, and its port closed, before the
  // lister connects.
  int port;
  {
    FakeModelServer gone;
    port = gone.port();
  }
  ModelLister refused("http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(refused.list(), fallback_models());
  EXPECT_FALSE(refused.list_checked());

  FakeModelServer server;
  server.set_default("/api/tags", FakeReply{200, "{}", "application/json", 0, true});
  ModelLister hanging(server.base_url());
  // Shortened so that the test ends quickly. The 3 second bound below is ten times this, which
  // leaves room for a slow machine.
  hanging.total_timeout_ms = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hanging.list(), fallback_models());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // list hides the timeout behind the fallback, while list_checked passes it on to the caller.
  auto checked = hanging.list_checked();
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message().find("Timeout"), std::string::npos) << checked.error().message();
}

TEST(ChooseModel, RuleTable) {
  struct Case {
    Names installed;
    const char* configured;
    std::optional<std::string> preferred;
    const char* want;
  };
  // With models installed the answer is one of them: "missing" matches nothing, so the first entry
  // is taken unless the preferred name is installed. With none installed a given name is used
  // unchecked. If it is only blanks, the fallback is returned exactly as passed, blanks included.
  const Case cases[] = {
      {{"q:7b", "l:1b"}, " q:7b ", std::nullopt, "q:7b"},
      {{"q:7b", "l:1b"}, "missing", std::nullopt, "q:7b"},
      {{"q:7b", "l:1b"}, "missing", std::string(" l:1b "), "l:1b"},
      {{"q:7b", "l:1b"}, "", std::string("nope"), "q:7b"},
      {{}, "anything", std::nullopt, "anything"},
      {{}, "", std::string("pref"), "pref"},
      {{}, "   ", std::nullopt, " fb "},
      {{"llama3:latest"}, "llama3", std::nullopt, "llama3:latest"},
      // Unicode white space (no-break, ideographic, line separator) trims like blanks.
      {{"q:7b", "l:1b"}, "\u00a0l:1b\u3000", std::nullopt, "l:1b"},
      {{"q:7b", "l:1b"}, "missing", std::string("\u2028l:1b\u00a0"), "l:1b"},
      {{}, "\u00a0\u2003", std::nullopt, " fb "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_model(c.installed, c.configured, " fb ", c.preferred), c.want) << c.configured;
  }
}

TEST(ResolveModel, UsesTheSettingOrItsFallback) {
  FakeModelServer server;
  server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3.2:1b"}));
  ModelLister lister(server.base_url());
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      conn->exec("CREATE TABLE settings (id BIGINT PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT NULL, "
                 "updated_at DATETIME)"));
  // Has to be written before the connection is moved into the Database below, as conn must not be
  // used after that.
  ASSERT_TRUE(set_setting(*conn, "default_chat_model", " llama3.2:1b "));
  auto db = db::Database::adopt(std::move(*conn));
  EXPECT_EQ(resolve_model(db, "default_chat_model", "qwen2.5:7b-instruct", std::nullopt, lister), "llama3.2:1b");
  // vision_model has no row, so the fallback name is tried. The server does not list it, and the
  // first listed model is the result.
  EXPECT_EQ(resolve_model(db, "vision_model", "qwen2-vl:7b-instruct", std::nullopt, lister), "qwen2.5:7b-instruct");
}

}  // namespace
}  // namespace kestrune::backend
