// The chat in the real window (see chat_window_fixture.h): a typed message
// and Enter give an answer, a titled conversation and a completed run; a seeded
// conversation shows its failed run and copies a message (chat-seeded.png in
// the test's folder).
#include "chat_window_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::testing {
namespace {

TEST_F(ChatWindow, TypingAndEnterGetAnAnswerATitleAndACompletedRun) {
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  session.click(kComposerX, kComposerY);
  session.run_tool({"/usr/bin/xdotool", "type", "--delay", "20", "Hello there"});
  session.run_tool({"/usr/bin/xdotool", "key", "Return"});
  ASSERT_TRUE(
      wait_until([&] { return query_text(db_file(), "SELECT status FROM execution_runs") == "completed"; }, 40s))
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
  session.click(kAttachX, kAttachY);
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
    session.run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", dialog(), "sleep", "0.5", "key", "ctrl+l", "sleep",
                      "0.5", "type", "--delay", "20", (tmp / name).string()});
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
  EXPECT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) {
        return s.at(800, 175).near(Rgb{254, 242, 242}, 6);
      },
      20s, last))
      << last->at(800, 175);
  session.screenshot("chat-seeded.png");

  // Copy puts the message as shown on the X clipboard (the button floats left
  // of the first bubble once the list is scrolled to its top).
  session.run_tool({"/usr/bin/xdotool", "mousemove", "800", "400", "click", "--repeat", "10", "4"});
  session.run_tool({"/usr/bin/xdotool", "sleep", "1", "mousemove", "800", "276", "sleep", "0.5"});
  session.screenshot("chat-hover.png");
  if (!fs::exists("/usr/bin/xclip")) return;
  const auto clipboard = [&] {
    const int status = session.run_tool({"/usr/bin/timeout", "3", "/usr/bin/xclip", "-o", "-selection", "clipboard"});
    return status == 0 ? read_file(tmp / "tool-out.txt") : std::string();
  };
  // Until the list is at its top and the click lands on the button (a busy
  // window may still be scrolling): a copy made twice is the same copy.
  const std::string first = "Summarise the attached revenue report and chart the totals.";
  EXPECT_TRUE(wait_until(
      [&] {
        session.run_tool({"/usr/bin/xdotool", "mousemove", "800", "400", "click", "--repeat", "10", "4", "mousemove",
                          "800", "276", "mousemove", "379", "269", "click", "1"});
        return clipboard() == first;
      },
      30s))
      << clipboard();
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
          return shot.at(33, rail_top(item) + 4).near(kActiveItem) &&
                 !shot.at(33, rail_top(other) + 4).near(kActiveItem);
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
