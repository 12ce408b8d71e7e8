// The chat in the real window under a private Xvfb, with the fake model
// server on the fixed port the program talks to: a typed message and Enter
// give an answer, a titled conversation and a completed run; a seeded
// conversation is photographed for the developer (chat-seeded.png in the
// test's folder, kept when KESTRUNE_KEEP_SCREENSHOTS names a folder).
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include "model_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr Rgb kTitleBar{241, 245, 249};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kContent{248, 250, 252};
// Where the composer's text area and the first sidebar row sit in the 1280x800 window.
constexpr int kComposerX = 800, kComposerY = 665;
constexpr int kFirstRowX = 200, kFirstRowY = 160;
// A pending attachment chip (blue-50) above the composer.
constexpr Rgb kChipBlue{239, 246, 255};
constexpr int kSecondChipX = 560, kChipY = 583;
constexpr int kAttachX = 408, kAttachY = 649;

std::string query_text(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out = "<none>";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

bool exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

class ChatWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.has_display()) << "Xvfb did not start (is the xvfb package installed?)";
    server.emplace(11434);
    server->set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
    server->on([](const FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/api/chat") return std::nullopt;
      const std::string system = system_text(r.body);
      if (system.find("concise title generator") != std::string::npos) return FakeReply::chat("Greeting The Assistant");
      if (system.rfind("You are the Kestrune Router", 0) == 0) {
        return FakeReply::chat(
            R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"A greeting."})");
      }
      return FakeReply::chat("Hello from the fake model.");
    });
  }
  void TearDown() override {
    session.kill_app(SIGTERM);
    session.wait_exit(10s);
    if (server) server->stop();
    if (const char* keep = std::getenv("KESTRUNE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(tmp.path(), ec)) {
        if (e.path().extension() == ".png") fs::copy_file(e.path(), fs::path(keep) / e.path().filename(),
                                                          fs::copy_options::overwrite_existing, ec);
      }
    }
  }
  bool wait_for_chat() {
    return session.wait_for_screen(
        [](const Screenshot& s) {
          return s.at(640, 10).near(kTitleBar) && s.at(33, 150).near(kWhite) && s.at(365, 570).near(kContent);
        },
        40s, last);
  }
  fs::path db_file() const { return tmp / "kestrune.db"; }

  TempDir tmp;
  WindowSession session{tmp.path()};
  std::optional<FakeModelServer> server;
  std::unique_ptr<Screenshot> last;
};

TEST_F(ChatWindow, TypingAndEnterGetAnAnswerATitleAndACompletedRun) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.click(kComposerX, kComposerY);
  session.run_tool({"/usr/bin/xdotool", "type", "--delay", "20", "Hello there"});
  session.run_tool({"/usr/bin/xdotool", "key", "Return"});
  ASSERT_TRUE(wait_until([&] { return query_text(db_file(), "SELECT status FROM execution_runs") == "completed"; }, 40s))
      << session.err();
  ASSERT_TRUE(wait_until(
      [&] { return query_text(db_file(), "SELECT title FROM conversations") == "Greeting The Assistant"; }, 20s));
  EXPECT_EQ(query_text(db_file(), "SELECT COUNT(*) FROM messages"), "2");
  EXPECT_EQ(query_text(db_file(), "SELECT content FROM messages WHERE role = 'user'"), "Hello there");
  session.screenshot("chat-answered.png");
  // The run chip turns green (emerald) within a refresh.
  EXPECT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) {
        for (int x = 600; x < 900; x += 2) {
          for (int y = 55; y < 175; ++y) {  // the chips may wrap under the title
            if (s.at(x, y).near(Rgb{4, 120, 87}, 30)) return true;
          }
        }
        return false;
      },
      20s, last))
      << "no green run chip";
}

TEST_F(ChatWindow, TheAttachButtonOpensTheSystemDialogAndEscapeClosesIt) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  auto dialog_shown = [&] {
    return session.run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Attach files"}) == 0;
  };
  EXPECT_FALSE(dialog_shown());
  session.click(408, 665);
  ASSERT_TRUE(wait_until(dialog_shown, 15s)) << session.err();
  session.screenshot("chat-file-dialog.png");
  session.run_tool({"/usr/bin/xdotool", "key", "Escape"});
  EXPECT_TRUE(wait_until([&] { return !dialog_shown(); }, 10s));
  // The window goes on working: nothing was attached.
  EXPECT_TRUE(session.wait_for_screen([](const Screenshot& s) { return s.at(365, 570).near(kContent); }, 10s, last));
}

TEST_F(ChatWindow, SpaceAfterAChipIsRemovedTypesASpaceAndRemovesNoOtherChip) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  auto dialog = [&]() -> std::string {
    if (session.run_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Attach files"}) != 0) return "";
    std::string id = read_file(tmp / "tool-out.txt");
    return id.substr(0, id.find('\n'));
  };
  for (const char* name : {"first.txt", "second.txt"}) {
    tmp.write(name, name);
    session.click(kAttachX, kAttachY);
    ASSERT_TRUE(wait_until([&] { return !dialog().empty(); }, 15s)) << session.err();
    // No window manager here: the dialog takes the keys once it is given the focus.
    session.run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", dialog(), "sleep", "0.5", "key", "ctrl+l",
                      "sleep", "0.5", "type", "--delay", "20", (tmp / name).string()});
    session.run_tool({"/usr/bin/xdotool", "sleep", "1", "key", "Return"});
    ASSERT_TRUE(wait_until([&] { return dialog().empty(); }, 10s));
  }
  ASSERT_TRUE(session.wait_for_screen([](const Screenshot& s) { return s.at(kSecondChipX, kChipY).near(kChipBlue, 8); },
                                      15s, last))
      << last->at(kSecondChipX, kChipY);
  session.screenshot("chat-two-chips.png");
  // From the composer back to the first chip's remove button, as a keyboard user goes: Space removes it,
  // and the next Space is typed into the composer.
  session.click(kComposerX, kComposerY);
  session.run_tool({"/usr/bin/xdotool", "key", "--delay", "200", "shift+Tab", "shift+Tab", "shift+Tab", "space"});
  session.run_tool({"/usr/bin/xdotool", "sleep", "1", "key", "space", "type", "--delay", "50", "go"});
  session.screenshot("chat-chip-removed.png");
  session.run_tool({"/usr/bin/xdotool", "key", "Return"});
  ASSERT_TRUE(wait_until(
      [&] { return query_text(db_file(), "SELECT COUNT(*) FROM messages WHERE role = 'user'") == "1"; }, 30s))
      << session.err();
  EXPECT_EQ(query_text(db_file(), "SELECT content FROM messages WHERE role = 'user'"), " go");
  ASSERT_TRUE(wait_until([&] { return query_text(db_file(), "SELECT COUNT(*) FROM attachments") == "1"; }, 20s));
  EXPECT_EQ(query_text(db_file(), "SELECT filename FROM attachments"), "second.txt");
}

TEST_F(ChatWindow, SeededConversationForTheDeveloper) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.kill_app(SIGTERM);
  session.wait_exit(10s);
  fs::create_directories(tmp / "kestrune_files");
  tmp.write("kestrune_files/9001-0-report.csv", "quarter,total\nQ1,1.2\n");
  ASSERT_TRUE(exec(db_file(), R"SQL(
INSERT INTO conversations (id, title, updated_at) VALUES (1001, 'Quarterly revenue review', '2030-01-01 10:00:00');
INSERT INTO conversations (id, title, updated_at) VALUES (1002, 'Website monitoring plan', '2029-01-01 09:00:00');
INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES
 (9001, 1001, 'user', 'Summarise the attached revenue report and chart the totals.', '2030-01-01 09:59:00'),
 (9002, 1001, 'assistant', '{"status":"completed","messages":[{"message":"Revenue grew 12% [E1].\nNorth led.","role":"assistant"}]}', '2030-01-01 09:59:30'),
 (9003, 1001, 'user', 'And the web?', '2030-01-01 09:59:40'),
 (9004, 1001, 'assistant', 'Found this:
---SEARCH_RESULTS---
[{"title":"A","url":"https://example.com/a","snippet":"s"}]', '2030-01-01 09:59:50');
INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES
 (7001, 9001, 'report.csv', 'kestrune_files/9001-0-report.csv', 'text/csv', 21);
INSERT INTO execution_runs (id, conversation_id, user_query, status, error_message, started_at) VALUES
 (5002, 1001, 'q2', 'failed', 'Model server timed out after 90 s
while planning step 2', '2030-01-01 09:59:41');
INSERT INTO execution_events (id, run_id, sequence, event_type, status, message, details) VALUES
 (6001, 5002, 1, 'orchestration_decision', 'completed', 'm', '{"route":"single_domain","domain":"research","personality_mode":"operator","reason":"Needs fresh sources."}');
)SQL"));
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.click(kFirstRowX, kFirstRowY);
  // The failed-run notice is a pale red box under the header.
  EXPECT_TRUE(session.wait_for_screen([](const Screenshot& s) { return s.at(800, 175).near(Rgb{254, 242, 242}, 6); },
                                      20s, last))
      << last->at(800, 175);
  session.screenshot("chat-seeded.png");

  // Copy puts the message as shown on the X clipboard (the button floats left
  // of the first bubble once the list is scrolled to its top).
  session.run_tool({"/usr/bin/xdotool", "mousemove", "800", "400", "click", "--repeat", "10", "4"});
  session.run_tool({"/usr/bin/xdotool", "sleep", "1", "mousemove", "800", "320", "sleep", "0.5"});
  session.screenshot("chat-hover.png");
  session.run_tool({"/usr/bin/xdotool", "mousemove", "379", "313", "click", "1", "sleep", "1"});
  if (fs::exists("/usr/bin/xclip")) {
    EXPECT_EQ(session.run_tool({"/usr/bin/timeout", "3", "/usr/bin/xclip", "-o", "-selection", "clipboard"}), 0);
    EXPECT_EQ(read_file(tmp / "tool-out.txt"), "Summarise the attached revenue report and chart the totals.");
  }
}


TEST_F(ChatWindow, SeededWorkspaceForTheDeveloper) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.kill_app(SIGTERM);
  session.wait_exit(10s);
  ASSERT_TRUE(exec(db_file(), R"SQL(
INSERT INTO conversations (id, title, updated_at) VALUES (1001, 'Quarterly revenue review', '2030-01-01 10:00:00');
INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES
 (9001, 1001, 'user', 'Chart the quarterly totals and cite your sources.', '2030-01-01 09:59:00'),
 (9002, 1001, 'assistant', '{"status":"completed","messages":[{"message":"Revenue grew 12% over the year [E1].\nThe north region led every quarter.","role":"assistant"}],"sources":[{"source":"Finance Weekly","link":"https://finance.example/q4","description":"Quarterly revenue by region, with the year-over-year comparison."},{"source":"Company report","link":"https://example.com/report","description":"The annual report, section 3: regional results."}],"charts":[{"chart_type":"bar","title":"Revenue by quarter","labels":["Q1","Q2","Q3","Q4"],"data":[1.2,1.5,1.4,1.9]}]}', '2030-01-01 09:59:30'),
 (9003, 1001, 'user', 'What does the web say?', '2030-01-01 09:59:40'),
 (9004, 1001, 'assistant', 'Here is what I found:
---SEARCH_RESULTS---
[{"title":"Regional revenue trends 2029","url":"https://news.example.com/revenue","snippet":"Analysts expect the north region to keep its lead."},{"title":"Local dashboard","url":"http://localhost:8080/board","snippet":"An internal dashboard of revenue figures."}]', '2030-01-01 09:59:50');
INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, error_message, started_at, finished_at) VALUES
 (5001, 1001, 'Chart the quarterly totals and cite your sources.', 'completed', 'Revenue grew 12%.', NULL, '2030-01-01 09:59:00', '2030-01-01 09:59:30'),
 (5002, 1001, 'What does the web say?', 'failed', NULL, 'Model server timed out after 90 s while planning step 2', '2030-01-01 09:59:41', '2030-01-01 09:59:50');
INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, tool_name, message, details, created_at) VALUES
 (6001, 5002, 1, 'orchestration_decision', 'info', NULL, NULL, 'Routed to research.', '{"route":"single_domain","domain":"research","personality_mode":"operator","reason":"Needs fresh sources."}', '2030-01-01 09:59:41'),
 (6002, 5002, 2, 'tool_call', 'failed', 'web_research', 'search_web', 'The search timed out.', '{"query":"regional revenue","error":"timeout"}', '2030-01-01 09:59:45');
INSERT INTO artifacts (id, conversation_id, execution_run_id, domain, kind, label, content, created_at) VALUES
 (3001, 1001, 5001, 'data_analysis', 'record', 'Quarterly totals table', 'Q1 1.2, Q2 1.5, Q3 1.4, Q4 1.9', '2030-01-01 09:59:30'),
 (3002, 1001, 5001, 'research', 'link', 'Finance Weekly article', 'https://finance.example/q4', '2030-01-01 09:59:31');
INSERT INTO work_items (id, conversation_id, title, status, prompt, created_at, updated_at) VALUES
 (4001, 1001, 'Verify the Q4 figure', 'in_progress', 'Check Q4 against the ledger.', '2030-01-01 09:59:00', '2030-01-01 10:00:00'),
 (4002, 1001, 'Draft the board summary', 'queued', 'Write the summary.', '2030-01-01 09:59:00', '2030-01-01 09:59:00');
)SQL"));
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.click(kFirstRowX, kFirstRowY);
  // The registry badge is emerald once the start-up refresh has made it live.
  EXPECT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) {
        for (int x = 1200; x < 1270; ++x) {
          if (s.at(x, 86).near(Rgb{4, 120, 87}, 40)) return true;
        }
        return false;
      },
      20s, last))
      << "no live registry badge";
  // Sources and the drawn chart, a few wheel steps above the newest reply.
  session.run_tool({"/usr/bin/xdotool", "mousemove", "600", "450", "click", "--repeat", "9", "4", "sleep", "1.5"});
  session.screenshot("chat-workspace-reply.png");
  // Two tabs (an artifact, then a work item, by their Open Session buttons), the failed
  // run with raw details open.
  session.run_tool({"/usr/bin/xdotool", "mousemove", "1000", "600", "sleep", "0.3", "mousemove", "1010", "383", "click",
                    "1", "sleep", "1", "mousemove", "1000", "600", "sleep", "0.3", "mousemove", "1008", "761", "click",
                    "1", "sleep", "1", "mousemove", "1090", "650", "click", "--repeat", "20", "5", "sleep", "1.5",
                    "mousemove", "1020", "733", "click", "1", "sleep", "1", "mousemove", "1090", "650", "click",
                    "--repeat", "20", "5", "sleep", "1"});
  EXPECT_EQ(query_text(db_file(), "SELECT COUNT(*) FROM work_items"), "2");
  session.screenshot("chat-workspace-sessions.png");
}

// An HTML chart that draws with its own script: the drawing shows (the frame
// runs its inline script) and the script reaches nothing (no fetch, no
// navigation of the page, no message the host takes).
TEST_F(ChatWindow, AnHtmlChartsScriptDrawsInItsFrame) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.kill_app(SIGTERM);
  session.wait_exit(10s);
  ASSERT_TRUE(exec(db_file(), R"SQL(
INSERT INTO conversations (id, title, updated_at) VALUES (2001, 'Canvas chart', '2031-01-01 10:00:00');
INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES
 (9101, 2001, 'user', 'Draw it', '2031-01-01 09:59:00'),
 (9102, 2001, 'assistant', 'Here:
---CHART_HTML---
<html><body style="margin:0"><canvas id="c" width="300" height="150"></canvas><p id="r">x</p><script>
var g = document.getElementById("c").getContext("2d"); g.fillStyle = "rgb(255,0,0)"; g.fillRect(0, 0, 300, 150);
var out = [];
try { fetch("app://kestrune/index.html").then(function(){ out.push("fetched"); }, function(){ out.push("nofetch"); }); } catch (e) { out.push("nofetch"); }
try { top.location.href = "https://example.com/"; out.push("navigated"); } catch (e) { out.push("nonav"); }
try { window.webkit.messageHandlers.bridge.postMessage("x"); out.push("posted"); } catch (e) { out.push("nopost"); }
setTimeout(function(){ document.getElementById("r").textContent = out.join(","); }, 300);
</script></body></html>', '2031-01-01 09:59:30');
)SQL"));
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.click(kFirstRowX, kFirstRowY);
  auto red_area = [](const Screenshot& s) {
    int red = 0;
    for (int x = 360; x < 900; x += 4) {
      for (int y = 150; y < 600; y += 4) {
        if (s.at(x, y).near(Rgb{255, 0, 0}, 10)) ++red;
      }
    }
    return red > 200;
  };
  EXPECT_TRUE(session.wait_for_screen(red_area, 20s, last)) << session.err();
  session.screenshot("chat-canvas-chart.png");
  // The page is still the app's: the chat is there and nothing was opened.
  EXPECT_TRUE(last->at(640, 10).near(kTitleBar));
  EXPECT_EQ(session.err().find("opening https://example.com"), std::string::npos) << session.err();
}

// A conversation of 10,000 messages whose latest reply is 50 MB: the window
// keeps answering (a rail click shows its page at once, at every moment from
// the opening on), the page stays small, and nothing of it outlives the window.
TEST_F(ChatWindow, AHugeReplyInALongHistoryKeepsTheWindowAnswering) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.kill_app(SIGTERM);
  session.wait_exit(10s);
  ASSERT_TRUE(exec(db_file(), R"SQL(
INSERT INTO conversations (id, title, updated_at) VALUES (1001, 'Long history', '2030-01-01 10:00:00');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9998)
INSERT INTO messages (id, conversation_id, role, content, created_at)
  SELECT 200000 + i, 1001, CASE WHEN i % 2 THEN 'assistant' ELSE 'user' END, 'Message ' || i || ' of the history',
         '2030-01-01 09:00:00' FROM n;
INSERT INTO messages (id, conversation_id, role, content, created_at)
  VALUES (300000, 1001, 'assistant', replace(hex(zeroblob(8738134)), '00', 'lorem '), '2030-01-01 09:59:00');
)SQL"));
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  const double started = monotonic_ms();
  session.click(kFirstRowX, kFirstRowY);
  session.run_tool({"/usr/bin/xdotool", "sleep", "6"});
  session.screenshot("chat-huge-reply.png");  // its first part and "Show all (50.0 MB)"

  // The conversation is opened anew, and at once the rail asked for the
  // settings and back: each click must show its page's marking promptly.
  constexpr Rgb kActiveItem{239, 246, 255};
  auto rail_top = [](int index) { return 220 + 52 * index; };
  double slowest = 0;
  std::string rounds;
  for (int round = 0; round < 6; ++round) {
    const int item = round % 2 == 0 ? 7 : 0;  // Settings, then the chat again
    const int other = item == 7 ? 0 : 7;
    if (item == 7) session.click(kFirstRowX, kFirstRowY);  // the long history, opening
    const double clicked = monotonic_ms();
    session.click(33, rail_top(item) + 22);
    // Away from the rail, so that the hover look is not taken for the page's marking.
    session.run_tool({"/usr/bin/xdotool", "mousemove", "640", "790"});
    ASSERT_TRUE(session.wait_for_screen(
        [&](const Screenshot& shot) {
          return shot.at(33, rail_top(item) + 4).near(kActiveItem) && !shot.at(33, rail_top(other) + 4).near(kActiveItem);
        },
        20s, last))
        << "round " << round;
    const double took = monotonic_ms() - clicked;
    rounds += std::to_string(static_cast<int>(took)) + " ms; ";
    slowest = std::max(slowest, took);
  }
  RecordProperty("slowest_rail_click_ms", static_cast<int>(slowest));
  RecordProperty("since_start_ms", static_cast<int>(monotonic_ms() - started));
  // Screenshots take a good part of this on a loaded machine; a window that
  // froze would not answer for minutes.
  EXPECT_LT(slowest, 8000) << "rail clicks took " << rounds;
  std::printf("rail clicks: %s\n", rounds.c_str());
  const long pss = session.pss_kib();
  RecordProperty("window_pss_kib", static_cast<int>(pss));
  std::printf("window pss: %ld KiB\n", pss);
  EXPECT_LT(pss, 1024L * 1024L) << "the window and its helpers use " << pss << " KiB";

  const auto processes = session.processes();
  session.kill_app(SIGTERM);
  ASSERT_TRUE(session.wait_exit(20s));
  EXPECT_TRUE(wait_until(
      [&] {
        for (pid_t p : processes) {
          if (!process_gone(p)) return false;
        }
        return true;
      },
      5s))
      << "a helper outlived the window";
}

}  // namespace
}  // namespace kestrune::testing
