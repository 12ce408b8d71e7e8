// Not a test: screenshots of a seeded chat workspace for the developer to
// look at (a reply with sources and a chart, two open tabs, a failed run with
// its raw details). Run by scripts/screenshots.sh, which keeps them.
#include "chat_window_fixture.h"

namespace kestrune::testing {
namespace {

// The app runs twice, with the database filled in between, so the second run starts on a workspace
// that already has its history. ASSERT stops the test where later steps would have nothing to work
// on, namely a chat that never appears or a seed that fails to load. The badge check is an EXPECT,
// so both pictures are still attempted when it fails.
TEST_F(ChatWindow, SeededWorkspaceForTheDeveloper) {
  // The SQL further down only inserts rows and creates no tables, so the schema has to be in the
  // database file by the time this first run ends.
  session.start_app();
  ASSERT_TRUE(wait_for_chat()) << session.out() << session.err();
  // SIGTERM, unlike SIGKILL, can be handled by the process, which leaves it a chance to shut down
  // in order. The wait of up to 10 seconds that follows keeps the app and the seed from using the
  // database file at the same time.
  session.kill_app(SIGTERM);
  session.wait_exit(10s);
  // Rows are tied together by fixed ids, parents first: run 5002 belongs to conversation 1001, and
  // events 6001 and 6002 belong to run 5002. Change an id in one place and its references must
  // follow. The raw string keeps \n in message 9002 as a backslash and an n, which JSON needs as
  // an escape, while message 9004 has real line breaks around its results marker.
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
  // Every later pointer position assumes the seeded conversation is the one opened here, so it has
  // to be in the first row of the list.
  session.click(kFirstRowX, kFirstRowY);
  // The registry badge is emerald once the start-up refresh has made it live.
  EXPECT_TRUE(session.wait_for_screen(
      [](const Screenshot& s) {
        // The scan covers 70 pixels of a single row, x from 1200 to 1269 at y 86, so the badge may
        // shift sideways but not leave that row.
        for (int x = 1200; x < 1270; ++x) {
          // One matching pixel is enough, so the text drawn on the badge does not matter.
          if (s.at(x, 86).near(Rgb{4, 120, 87}, 40)) return true;
        }
        return false;
      },
      20s, last))
      << "no live registry badge";
  // Sources and the drawn chart, a few wheel steps above the newest reply.
  session.run_tool({"/usr/bin/xdotool", "mousemove", "600", "450", "click", "--repeat", "9", "4", "sleep", "1.5"});
  // Button 4 is the wheel turning up under X11. The 1.5 second sleep at the end of the same
  // xdotool chain gives the view time to settle before this capture.
  session.screenshot("chat-workspace-reply.png");
  // Two tabs (an artifact, then a work item, by their Open Session buttons), the failed
  // run with raw details open.
  session.run_tool({"/usr/bin/xdotool",
                    "mousemove",
                    "1000",
                    "600",
                    "sleep",
                    "0.3",
                    "mousemove",
                    "1010",
                    "383",
                    "click",
                    "1",
                    "sleep",
                    "1",
                    "mousemove",
                    "1000",
                    "600",
                    "sleep",
                    "0.3",
                    "mousemove",
                    "1008",
                    "761",
                    "click",
                    "1",
                    "sleep",
                    "1",
                    "mousemove",
                    "1090",
                    "650",
                    "click",
                    "--repeat",
                    "20",
                    "5",
                    "sleep",
                    "1.5",
                    "mousemove",
                    "1020",
                    "733",
                    "click",
                    "1",
                    "sleep",
                    "1",
                    "mousemove",
                    "1090",
                    "650",
                    "click",
                    "--repeat",
                    "20",
                    "5",
                    "sleep",
                    "1"});
  // The picture depends on fixed positions: clicks at (1010, 383) and (1008, 761) for the two
  // tabs, 20 wheel steps down with button 5, a click at (1020, 733) for the run, then 20 more
  // steps to bring its details into view. Adding or removing seeded artifacts, work items or runs
  // can move those targets, and no assertion checks where the clicks land.
  session.screenshot("chat-workspace-sessions.png");
}

}  // namespace
}  // namespace kestrune::testing
