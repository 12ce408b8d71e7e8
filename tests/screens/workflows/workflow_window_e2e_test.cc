// The workflows screen in the real window under a private Xvfb: a seeded
// database, the rail to Workflows, a run against the fake model server on the
// model server's own port, looked at through screenshots.
#include "db/connection.h"
#include "db/migration.h"
#include "engine/routing.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRailX = 33;
constexpr int kWorkflowsRailY = 220 + 52 * 2 + 22;
constexpr Rgb kRunBlue{37, 99, 235};
constexpr Rgb kStatusBlue{239, 246, 255};

constexpr const char* kSeed = R"(
INSERT INTO workflows (id, name, description, trigger_type, status, created_at, updated_at) VALUES
 (1, 'Morning market brief', 'Collect overnight headlines and summarise the movers.', 'scheduled', 'active',
  '2026-12-20 08:00:00', '2026-12-26 07:00:00'),
 (2, 'Weekly report', NULL, 'manual', 'draft', '2026-12-19 08:00:00', '2026-12-25 07:00:00');
INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt, enabled) VALUES
 (11, 1, 1, 'Gather headlines', 'List the top overnight market headlines.', 1),
 (12, 1, 2, 'Summarise movers', 'Summarise the biggest movers.', 1);
INSERT INTO workflow_runs (id, workflow_id, status, summary, created_at, finished_at) VALUES
 (101, 1, 'completed', 'Stocks rose 1.2% overnight.', '2026-12-26 06:30:00', '2026-12-26 06:31:10');
INSERT INTO workflow_step_runs (id, workflow_run_id, workflow_step_id, step_order, status, output) VALUES
 (201, 101, 11, 1, 'completed', 'Chip makers rally; oil slips.'),
 (202, 101, 12, 2, 'completed', 'Stocks rose 1.2% overnight.');
)";

int64_t scalar(db::Connection& c, const std::string& sql) {
  auto r = db::query_one(c, sql, [](const db::Row& row) { return row.i64_at(0); });
  return r && *r ? **r : -1;
}

TEST(WorkflowWindow, TheRailOpensTheSeededWorkflowAndARunEndsListed) {
  TempDir tmp;
  {
    auto conn = db::Connection::open(tmp / "kestrune.db");
    ASSERT_TRUE(conn);
    ASSERT_FALSE(db::run_migrations(*conn, db::embedded_migrations()));
    ASSERT_TRUE(conn->exec(kSeed));
  }
  std::atomic<int> answers{0};
  FakeModelServer server(11434);
  server.set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
  server.on([&](const FakeRequest& r) -> std::optional<FakeReply> {
    if (r.path != "/api/chat") return std::nullopt;
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("messages") && !body["messages"].empty() &&
        body["messages"][0].value("content", "") == engine::kRouterPrompt) {
      return FakeReply::chat(R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"x"})");
    }
    return FakeReply::chat("Fresh answer " + std::to_string(++answers));
  });

  WindowSession session(tmp.path());
  ASSERT_TRUE(session.has_display()) << "Xvfb did not start";
  session.start_app();
  std::unique_ptr<Screenshot> last;
  // The frame: title bar, white rail, and the chat's light content below its welcome panel.
  ASSERT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) {
        return s.at(640, 10).near({241, 245, 249}) && s.at(kRailX, 150).near({255, 255, 255}) &&
               s.at(365, 570).near({248, 250, 252});
      },
      30s, last))
      << session.out() << session.err();
  // Screenshots stay in KESTRUNE_KEEP_SCREENSHOTS when it names a folder.
  auto keep = [&](const char* name) {
    session.screenshot(name);
    if (const char* dir = std::getenv("KESTRUNE_KEEP_SCREENSHOTS")) {
      std::filesystem::copy_file(tmp / name, std::filesystem::path(dir) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  };
  // The editor of the newest workflow opens: its run button is blue. A click
  // that lands while the window is still settling is repeated.
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    session.click(kRailX, kWorkflowsRailY);
    opened = session.wait_for_screen([](const Screenshot& s) { return s.at(972, 246).near(kRunBlue, 12); }, 4s, last);
  }
  if (!opened) keep("not-opened.png");
  ASSERT_TRUE(opened) << session.err();
  keep("workflows.png");
  auto page = session.screenshot("workflows.png");
  ASSERT_TRUE(page->ok());
  EXPECT_GT(page->distinct_colours(), 40u);

  session.click(1000, 256);
  auto conn = db::Connection::open(tmp / "kestrune.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(wait_until(
      [&] { return scalar(*conn, "SELECT COUNT(*) FROM workflow_runs WHERE status = 'completed'") == 2; }, 30s))
      << session.err();
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM workflow_step_runs WHERE output LIKE 'Fresh answer%'"), 2);
  // The status line reports the run under the metric cards.
  ASSERT_TRUE(
      session.wait_for_screen([](const Screenshot& s) { return s.at(460, 502).near(kStatusBlue, 8); }, 10s, last));
  keep("after-run.png");
  // The history lists it at the top, with its outputs.
  session.run_tool({"/usr/bin/xdotool", "mousemove", "800", "500", "click", "--repeat", "9", "--delay", "30", "5"});
  std::this_thread::sleep_for(500ms);
  keep("history.png");
  server.stop();
}

}  // namespace
}  // namespace kestrune::testing
