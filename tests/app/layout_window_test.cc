// The screens' layout in the real web view (a private Xvfb): the program's
// shell is mounted in this process as the desktop mode mounts it, on a seeded
// database, and each screen is laid out at the three window sizes in its
// crowded states. Element boxes are read through the page (the window's
// evaluate call): what a person acts with stays inside the window, the
// message list keeps its share, boxes of one parent do not overlap, texts do
// not run out of their boxes and chart labels are readable. A screenshot of
// each case is written for the developer (kept when KESTRUNE_KEEP_SCREENSHOTS
// names a folder).
#include "app/app.h"
#include "db/database.h"
#include "fixtures/temp_dir.h"
#include "fixtures/virtual_display.h"
#include "llm/client.h"
#include "startup/app_init.h"
#include "startup/init.h"
#include "ui/runtime.h"
#include "window/webview_gtk.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sqlite3.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Requests of the test's own scripts; the runtime's are numbered from 1.
constexpr uint64_t kTestRequests = uint64_t{1} << 40;

struct WindowSize {
  int width, height;
};
// The first size is below the 1280 pixels from which the test expects the side column beside the
// chat, the second is the window's default, and the third is as large as the virtual display.
constexpr WindowSize kSizes[] = {{1024, 700}, {1280, 800}, {1920, 1080}};

// The tests choose conversations by their place in the list: 0 is the long one with the chart
// (1001), 1 the one with the HTML frame (1002) and 2 the empty one (1003). The falling updated_at
// dates go with that order, so a change to them can send a test to the wrong conversation.
std::string seed_sql() {
  std::string sql = R"SQL(
INSERT INTO conversations (id, title, updated_at) VALUES
 (1001, 'Quarterly revenue review for the northern and southern regions, with the board summary and the ledger check', '2030-01-01 10:00:00'),
 (1002, 'Website monitoring plan', '2029-01-01 09:00:00'),
 (1003, 'Empty notes', '2028-01-01 09:00:00');
INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES
 (9001, 1001, 'user', 'Chart the quarterly totals and cite your sources.', '2030-01-01 09:59:00'),
 (9002, 1001, 'assistant', '{"status":"completed","messages":[{"message":"Revenue grew 12% over the year [E1].\nThe north region led every quarter.","role":"assistant"}],"sources":[{"source":"Finance Weekly","link":"https://finance.example/q4","description":"Quarterly revenue by region, with the year-over-year comparison."}],"charts":[{"chart_type":"bar","title":"Revenue by quarter","labels":["Q1","Q2","Q3","Q4"],"data":[1.2,1.5,1.4,1.9]}]}', '2030-01-01 09:59:30'),
 (9003, 1001, 'user', 'What does the web say?', '2030-01-01 09:59:40'),
 (9004, 1001, 'assistant', 'Here is what I found:
---SEARCH_RESULTS---
[{"title":"Regional revenue trends 2029","url":"https://news.example.com/revenue","snippet":"Analysts expect the north region to keep its lead."}]', '2030-01-01 09:59:50');
INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES
 (9101, 1002, 'user', 'Draw the uptime', '2029-01-01 08:59:00'),
 (9102, 1002, 'assistant', 'Here:
---CHART_HTML---
<!doctype html><html><head><style>body{margin:0}</style></head><body><div style="height:200px;background:#fee2e2">uptime</div></body></html>', '2029-01-01 08:59:30');
INSERT INTO execution_events (id, run_id, sequence, event_type, status, domain, tool_name, message, details, created_at) VALUES
 (6001, 5010, 1, 'orchestration_decision', 'info', NULL, NULL, 'Routed to research.', '{"route":"single_domain","domain":"research","personality_mode":"operator","reason":"Needs fresh sources."}', '2030-01-01 09:59:41'),
 (6002, 5010, 2, 'tool_call', 'failed', 'web_research', 'search_web', 'The search for regional revenue figures timed out after thirty seconds of waiting.', '{"query":"regional revenue","error":"timeout"}', '2030-01-01 09:59:45');
INSERT INTO artifacts (id, conversation_id, execution_run_id, domain, kind, label, content, created_at) VALUES
 (3001, 1001, 5001, 'data_analysis', 'record', 'Quarterly totals table', 'Q1 1.2, Q2 1.5, Q3 1.4, Q4 1.9', '2030-01-01 09:59:30'),
 (3002, 1001, 5001, 'research', 'link', 'Finance Weekly article', 'https://finance.example/q4', '2030-01-01 09:59:31'),
 (3003, 1001, 5001, 'research', 'record', 'Regional breakdown', 'North 40%, South 35%, West 25%', '2030-01-01 09:59:32'),
 (3004, 1001, 5001, 'research', 'link', 'Company report', 'https://example.com/report', '2030-01-01 09:59:33');
INSERT INTO work_items (id, conversation_id, title, status, prompt, created_at, updated_at) VALUES
 (4001, 1001, 'Verify the Q4 figure against the ledger and the bank statements', 'in_progress', 'Check Q4 against the ledger.', '2030-01-01 09:59:00', '2030-01-01 10:00:00'),
 (4002, 1001, 'Draft the board summary', 'queued', 'Write the summary.', '2030-01-01 09:59:00', '2030-01-01 09:59:00'),
 (4003, 1001, 'Collect the regional sources', 'queued', 'Find sources.', '2030-01-01 09:59:00', '2030-01-01 09:59:00'),
 (4004, 1001, 'Chart the year', 'blocked', 'Chart it.', '2030-01-01 09:59:00', '2030-01-01 09:59:00');
)SQL";
  // A long exchange after them: the list has more than the window shows.
  for (int i = 0; i < 16; ++i) {
    // The minute is padded to two digits, so i = 7 gives 10:07:00. These messages thus fall after
    // the ones above, which end at 09:59:50, and keep their order when compared as text.
    const std::string stamp = "'2030-01-01 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00'";
    // Even steps ask and odd ones answer about the same figure: i = 4 asks for figure 5 and i = 5
    // confirms it. The ids run from 9010 to 9025, clear of those used above.
    sql += "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (" + std::to_string(9010 + i) +
           ", 1001, '" + (i % 2 ? "assistant" : "user") + "', '" +
           (i % 2 ? "Noted: figure " + std::to_string(i) + " matches the ledger."
                  : "Check figure " + std::to_string(i + 1) + " of the ledger.") +
           "', " + stamp + ");\n";
  }
  // Ten runs, the newest failed.
  for (int i = 1; i <= 10; ++i) {
    // Ids run from 5001 to 5010. The artifacts above name run 5001 and the events name run 5010,
    // so a change of this range must be made there too.
    const std::string id = std::to_string(5000 + i);
    const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
    // Run 10 starts last, at 09:10, and is the one with an error message and no response; the
    // crowded chat waits for its failure notice. Values that may be NULL bring their own quotes,
    // so that NULL is written bare.
    sql +=
        "INSERT INTO execution_runs (id, conversation_id, user_query, status, final_response, error_message, "
        "started_at, finished_at) VALUES (" +
        id + ", 1001, 'Run number " + std::to_string(i) + " of the quarterly review', '" +
        (i == 10 ? "failed" : "completed") + "', " + (i == 10 ? "NULL" : "'Done.'") + ", " +
        (i == 10 ? "'Model server timed out after 90 s while planning step 2'" : "NULL") +
        ", '2030-01-01 09:" + minute + ":00', '2030-01-01 09:" + minute + ":30');\n";
  }
  return sql;
}

// Seeds the file through a connection of its own, outside the program's database layer. The script
// is not run when the open fails, and in that case the false result is the only sign, since the
// error text comes from running the script.
bool exec_sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (error) {
    ADD_FAILURE() << error;
    // SQLite allocated the message, so SQLite's own function has to free it.
    sqlite3_free(error);
  }
  // Closed after a failed open as well, because sqlite3_open normally hands back a handle even
  // then.
  sqlite3_close(db);
  return ok;
}

// The checks, run in the page. `opts` names the elements that must stay in
// the window and the share the message list must keep; the answer is the list
// of what is wrong, as text.
constexpr const char* kLayoutChecks = R"JS(
const out = [];
const vw = innerWidth, vh = innerHeight;
const name = (e) => (e.dataset && e.dataset.testid) ? '[' + e.dataset.testid + ']'
    : e.tagName.toLowerCase() + (typeof e.className === 'string' && e.className ? '.' + e.className.split(' ').slice(0, 3).join('.') : '');
const path = (e) => { const p = []; for (let n = e; n && n !== document.body && p.length < 4; n = n.parentElement) p.unshift(name(n)); return p.join(' > '); };
const shown = (e) => { const r = e.getBoundingClientRect(); return r.width >= 1 && r.height >= 1; };
for (const sel of opts.in_view) {
  const e = document.querySelector(sel);
  if (!e) { out.push(sel + ' is missing'); continue; }
  const r = e.getBoundingClientRect();
  if (r.width < 1 || r.height < 1 || r.left < -0.5 || r.top < -0.5 || r.right > vw + 0.5 || r.bottom > vh + 0.5)
    out.push(sel + ' is not inside the window: ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(','));
}
// Each element the selector finds is seen whole: inside the window and inside every box that clips it.
for (const sel of opts.in_sight || []) {
  const all = document.querySelectorAll(sel);
  if (!all.length) out.push(sel + ' is missing');
  for (const e of all) {
    const r = e.getBoundingClientRect();
    let cut = r.width < 1 || r.height < 1 || r.left < -0.5 || r.top < -0.5 || r.right > vw + 0.5 || r.bottom > vh + 0.5;
    for (let a = e.parentElement; a && !cut; a = a.parentElement) {
      if (getComputedStyle(a).overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      cut = r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5;
    }
    if (cut) { out.push(sel + ' is not seen whole: ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(',')); break; }
  }
}
// The messages a person sees whole in the list, and the list's own height.
if (opts.messages_seen) {
  const list = document.querySelector('[data-testid=chat-scroll]');
  const area = document.querySelector('[data-testid=message-area]');
  if (list && area) {
    const l = list.getBoundingClientRect();
    const seen = Array.from(area.children).filter((m) => { const r = m.getBoundingClientRect(); return r.height >= 1 && r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5; }).length;
    if (seen < opts.messages_seen) out.push('the message list shows ' + seen + ' whole message(s) in ' + Math.round(l.height) + ' px');
    if (l.height < opts.list_px) out.push('the message list is ' + Math.round(l.height) + ' px high');
  }
}
if (opts.list_share) {
  const list = document.querySelector('[data-testid=chat-scroll]');
  const column = document.querySelector('[data-testid=chat-content]');
  if (list && column) {
    const share = list.getBoundingClientRect().height / column.getBoundingClientRect().height;
    if (share < opts.list_share) out.push('the message list has ' + Math.round(share * 100) + '% of the column');
  }
}
const root = document.querySelector('[data-testid=content-pane]') || document.body;
// Boxes laid out beside each other: inline boxes span the lines they wrap over, so they are left out.
const inFlow = (e) => { const s = getComputedStyle(e); return s.position !== 'absolute' && s.position !== 'fixed' && s.visibility !== 'hidden' && s.display !== 'inline'; };
for (const parent of root.querySelectorAll('*')) {
  if (!(parent instanceof HTMLElement) || !shown(parent)) continue;
  const kids = Array.from(parent.children).filter((k) => k instanceof HTMLElement && shown(k) && inFlow(k));
  for (let i = 0; i < kids.length; ++i) {
    const a = kids[i].getBoundingClientRect();
    for (let j = i + 1; j < kids.length; ++j) {
      const b = kids[j].getBoundingClientRect();
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 2 && h > 2) out.push('overlap: ' + path(kids[i]) + ' and ' + name(kids[j]));
    }
  }
  const own = Array.from(parent.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
  if (!own || !parent.parentElement) continue;
  // A code view's long lines run on past its edge: it scrolls to them with its text area.
  if (parent.closest('.code-layer-view')) continue;
  const s = getComputedStyle(parent);
  if (s.display !== 'inline' && s.overflowX === 'visible' && parent.scrollWidth > parent.clientWidth + 1)
    out.push('text runs out of its box: ' + path(parent));
  const holder = parent.parentElement;
  const hs = getComputedStyle(holder);
  if (hs.overflowX === 'auto' || hs.overflowX === 'scroll') continue;
  const r = parent.getBoundingClientRect(), p = holder.getBoundingClientRect();
  if (r.right > p.right + 1 || r.left < p.left - 1) out.push('text box wider than its parent: ' + path(parent));
}
for (const t of document.querySelectorAll('.dangerous-svg-container svg text')) {
  if (!t.textContent.trim()) continue;
  const h = t.getBoundingClientRect().height;
  if (h < 11) out.push('chart label "' + t.textContent.trim() + '" is ' + h.toFixed(1) + ' px high');
}
return JSON.stringify(out.slice(0, 12));
)JS";

// Two threads share the work. The test's thread owns GTK and the web view, which move only while
// pump_until turns the main loop; the executor thread runs io_ and is where the runtime is made,
// used and destroyed. Messages and answers from the page cross over by being posted to io_.
class LayoutWindow : public ::testing::Test {
 protected:
  // The display and GTK are set up once for the suite, while the database, the host and the
  // runtime are made anew for each test.
  static void SetUpTestSuite() {
    display_ = new VirtualDisplay("1920x1080x24");
    // An empty name means that no display came up. gtk_ready_ then stays false, and each test
    // skips instead of failing.
    if (display_->name().empty()) return;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // GTK reads DISPLAY while it initialises, so the variable has to be set before this call.
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!gtk_ready_) GTEST_SKIP() << "no X display for the web view";
    // The folders a desktop program looks up through these variables are moved under the temporary
    // one, so a run neither reads nor changes the developer's own.
    for (const char* v : {"HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      fs::create_directories(tmp_ / v);
      ::setenv(v, (tmp_ / v).c_str(), 1);
    }
    {
      // The first opening creates the tables that the seed fills. The result lives in this inner
      // block, so it is gone before the seed opens the file.
      auto opened = db::init_database(db::app_init_options());
      ASSERT_TRUE(opened) << opened.error().message();
    }
    ASSERT_TRUE(exec_sql(tmp_ / "kestrune.db", seed_sql()));

    // Without the guard, run() would return as soon as the queue was empty, and work posted later
    // would never be done. It is therefore in place before the thread starts.
    work_.emplace(boost::asio::make_work_guard(io_));
    executor_ = std::thread([this] { io_.run(); });
    window::WebViewOptions o;
    o.assets_dir = KESTRUNE_BUILT_ASSETS;
    o.on_message = [this](std::string m) {
      boost::asio::post(io_, [this, m = std::move(m)] {
        // The test is made on the executor thread, where runtime_ is also set and cleared, so it
        // needs no lock. A message that comes before the mount or after the unmount is dropped.
        if (runtime_) runtime_->receive(m);
      });
    };
    o.on_eval_answer = [this](uint64_t request, ui::EvalResult r) {
      // Request numbers tell the two askers apart. Those from 2^40 up are this test's own and are
      // kept for value() to find; the lower ones belong to the runtime and go to its thread.
      if (request >= kTestRequests) {
        answers_[request] = std::move(r);
        return;
      }
      // The lambda is mutable so that the captured result can be moved out of it again.
      boost::asio::post(io_, [this, request, r = std::move(r)]() mutable {
        if (runtime_) runtime_->resolve_eval(request, std::move(r));
      });
    };
    host_ = std::make_shared<window::WebViewHost>(std::move(o));
    // The posted work refers to this local promise, so SetUp must wait for it below before it goes
    // on.
    std::promise<void> mounted;
    boost::asio::post(io_, [&] {
      // The runtime refers to the host and does not own it, so the host has to outlive it;
      // TearDown takes them down in that order.
      runtime_ = std::make_unique<ui::Runtime>(io_, *host_);
      runtime_->set_frame_host(host_.get());
      app::ShellServices s;
      s.init_database = [] { return db::init_database(db::app_init_options()); };
      s.make_llm_client = [] { return std::make_shared<llm::Client>(); };
      s.window = host_;
      runtime_->mount(ui::component(app::Shell, app::ShellProps{s}));
      mounted.set_value();
    });
    mounted.get_future().wait();
    host_->show();
    // The waiting itself turns the GTK loop, without which the page would not load. The limit is
    // three times the usual one, as this covers the web view's start and the opening of the
    // database.
    ASSERT_TRUE(wait_for("[data-testid=conversations-screen]", 60s)) << "the chat never showed";
  }

  void TearDown() override {
    // SetUp may have ended before the host was made, by a skip or a failed seed. The executor
    // thread had not been started then either, so there is nothing to stop.
    if (!host_) return;
    std::promise<void> gone;
    boost::asio::post(io_, [&] {
      // Done on the executor thread, while the host is still there for whatever the unmount sends
      // to it.
      runtime_->unmount();
      runtime_.reset();
      gone.set_value();
    });
    gone.get_future().wait();
    work_.reset();
    // Stopping makes run() return even with handlers still queued. These are dropped unrun when
    // io_ is destroyed, so a late message from the page reaches nothing.
    io_.stop();
    executor_.join();
    // Released after the join, when no other thread can be using it any more.
    host_.reset();
    // Lets GTK deal with the events that closing the window left behind, before the next test
    // makes its own. Each turn returns at once when nothing is pending.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    // The pictures lie in tmp_, which goes with the fixture, so they are copied out here. A copy
    // that fails sets ec and does not fail the test.
    if (const char* keep = std::getenv("KESTRUNE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(tmp_.path(), ec)) {
        if (e.path().extension() == ".png") {
          fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        }
      }
    }
  }

  // Checks the condition before the clock, so one that already holds succeeds at once. The
  // condition may turn the loop itself, as truthy() does through value(), so the real wait can
  // pass the limit by as long as that inner wait takes.
  static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      // This turn does not block, so the deadline is looked at even when no event comes; the short
      // sleep after it keeps the loop from using a whole processor.
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return true;
  }

  // Runs an async function body in the page and waits for its value.
  std::optional<ui::EvalResult> value(const std::string& body, std::chrono::milliseconds limit = 10s) {
    // Each call has a number of its own, the first being 2^40 + 1. An answer that arrives after
    // its call gave up therefore cannot be taken for that of a later one.
    const uint64_t request = kTestRequests + ++requests_;
    host_->eval_value(request, body);
    // Nothing is returned only when no answer came in time; what the page did answer is left for
    // the caller to judge.
    if (!pump_until([&] { return answers_.count(request) > 0; }, limit)) return std::nullopt;
    return answers_[request];
  }
  bool truthy(const std::string& expression) {
    // The page's own idea of truth decides: an element that was found gives 'yes' and null gives
    // 'no', which is what wait_for() builds on. No answer within the five seconds counts as false
    // too, so a polling caller simply asks again.
    auto r = value("return (" + expression + ") ? 'yes' : 'no';", 5s);
    return r && r->value == "yes";
  }
  bool wait_for(const std::string& selector, std::chrono::milliseconds limit = 20s) {
    // Dumping the selector as JSON makes it a quoted JavaScript string with any inner quotes
    // escaped.
    const std::string test = "document.querySelector(" + nlohmann::json(selector).dump() + ")";
    return pump_until([&] { return truthy(test); }, limit);
  }
  // Clicks the first element the selector finds, as a person's click reaches the page.
  bool click(const std::string& selector) {
    // A missing element is answered with 'none', so the caller gets false and can name the place
    // where it happened.
    auto r = value("const e = document.querySelector(" + nlohmann::json(selector).dump() +
                   "); if (!e) return 'none'; e.click(); return 'ok';");
    return r && r->value == "ok";
  }
  // The page has laid out and painted what the last patches brought.
  void settle() {
    // The steps run in order: the fonts, since they change text widths, then a pause for patches
    // still on their way, then two animation frames. The second frame's callback runs after the
    // first frame was drawn. The answer is not looked at, so a page that hangs shows up in the
    // check that follows.
    value(
        "await document.fonts.ready; await new Promise((r) => setTimeout(r, 300));"
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 'ok';");
  }

  bool resize(WindowSize size) {
    // The caller owns the list but not the windows in it, so only the list is freed.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) gtk_window_resize(GTK_WINDOW(w->data), size.width, size.height);
    g_list_free(windows);
    const std::string test =
        "innerWidth === " + std::to_string(size.width) + " && innerHeight === " + std::to_string(size.height);
    // The request to GTK takes effect later, so the page's own inner size is what tells that the
    // new layout is in place.
    return pump_until([&] { return truthy(test); }, 20s);
  }

  // Places opts in front of the checks as a constant and returns what they found, at most twelve
  // entries; an empty list is a pass. The script loops over in_view with no fallback, so each
  // caller must give it, while the other keys may be left out. Beyond the named elements it looks
  // for overlaps and for text running out of its box in the content pane, and for chart labels
  // under 11 pixels.
  std::vector<std::string> problems(const nlohmann::json& opts) {
    auto r = value("const opts = " + opts.dump() + ";\n" + kLayoutChecks, 20s);
    if (!r) return {"the checks gave no answer"};
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // array. Like a missing answer it becomes a finding, so a script that broke cannot pass as a
    // clean layout.
    auto list = nlohmann::json::parse(r->value, nullptr, false);
    if (!list.is_array()) return {"the checks answered " + r->value};
    return list.get<std::vector<std::string>>();
  }

  void photograph(const std::string& name, WindowSize size) {
    // Takes the part of the screen that starts at its top left corner, for example 1024x700+0+0,
    // and so counts on the window lying there.
    const std::string crop = std::to_string(size.width) + "x" + std::to_string(size.height) + "+0+0";
    const std::string command =
        "import -window root -crop " + crop + " '" + (tmp_ / (name + ".png")).string() + "' >/dev/null 2>&1";
    // A command that fails is reported, but the layout checks after it still run.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  static inline VirtualDisplay* display_ = nullptr;
  static inline bool gtk_ready_ = false;
  TempDir tmp_;
  // Declared after tmp_, so the folder exists when this is built and is still there when this is
  // destroyed.
  ScopedCwd cwd_{tmp_.path()};
  // Stands before the guard and the runtime, which both refer to it, and is therefore destroyed
  // after them.
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread executor_;
  std::shared_ptr<window::WebViewHost> host_;
  std::unique_ptr<ui::Runtime> runtime_;
  std::map<uint64_t, ui::EvalResult> answers_;
  uint64_t requests_ = 0;
};

// One page is used for all three sizes, so each round must leave the chat as it found it. A round
// goes from the plain chat to a typed prompt, the side column and the crowded state, then clears
// up and visits the other screens. Findings are added without stopping, so one run reports as much
// as it can, while a step that later ones depend on is fatal.
TEST_F(LayoutWindow, EveryScreenHoldsAtEveryWindowSize) {
  const nlohmann::json chat_view = {"[data-testid=composer-input]", "[data-testid=send-button]",
                                    "[data-testid=supervision-row]", "[data-testid=chat-status]"};
  struct Screen {
    const char* name;
    const char* rail;
    const char* ready;
  };
  const Screen screens[] = {
      {"agents", "[data-testid=rail-AgentsWorkshop]", "[data-testid=agents-workshop]"},
      {"workflows", "[data-testid=rail-WorkflowAutomation]", "[data-testid=workflow-automation]"},
      {"tools", "[data-testid=rail-ToolsWorkshop]", "[data-testid=tools-workshop]"},
      {"computer", "[data-testid=rail-ComputerControl]", "[data-testid=computer-screen]"},
      {"supervisors", "[data-testid=rail-SupervisorsWorkshop]", "[data-testid=supervisors-workshop]"},
      {"planners", "[data-testid=rail-PlannersWorkshop]", "[data-testid=planners-workshop]"},
      {"settings", "[data-testid=rail-Settings]", "[data-testid=settings-screen]"},
  };
  // With no window manager, a screen larger than the default keeps the window's own size.
  EXPECT_TRUE(truthy("innerWidth === 1280 && innerHeight === 800"))
      << value("return innerWidth + 'x' + innerHeight;")->value;
  for (const WindowSize size : kSizes) {
    const std::string at = std::to_string(size.width) + "x" + std::to_string(size.height);
    ASSERT_TRUE(resize(size)) << at;
    // Of the three sizes only 1024 is narrow; there the side column has to be opened by its button
    // and closed again.
    const bool wide = size.width >= 1280;

    // The chat with its seeded conversation: a long title, a chart, ten runs.
    // (Coming back to the chat from another screen starts with no conversation chosen.)
    ASSERT_TRUE(click("[data-testid=rail-Conversations]"));
    ASSERT_TRUE(wait_for("[data-testid=conversation-open]"))
        << at << ": the conversation list stayed empty; the page shows: "
        << value("return document.body.innerText.slice(0, 2000);")->value;
    ASSERT_TRUE(click("[data-testid=conversation-open]"));
    ASSERT_TRUE(wait_for("[data-testid=data-chart] svg", 60s)) << at;
    ASSERT_TRUE(wait_for("[data-testid=trace-run-row]")) << at;
    settle();
    // The share is asked for at the default size alone. At the others it is 0.0, which the script
    // takes as false, and so it skips that check.
    nlohmann::json opts = {{"in_view", chat_view}, {"list_share", size.width == 1280 ? 0.395 : 0.0}};
    for (const auto& p : problems(opts)) ADD_FAILURE() << "chat at " << at << ": " << p;
    photograph("chat-" + at, size);

    // A long prompt wraps: the composer grows to show every line, and stays in the window.
    const std::string composer = "document.querySelector('[data-testid=composer-input]')";
    // Setting the value from a script fires no input event, so one is sent by hand; it bubbles so
    // that a listener further up also gets it.
    ASSERT_TRUE(value("const t = " + composer + "; t.focus(); t.value = " +
                      nlohmann::json("Compare the quarterly totals with the ledger, explain every gap larger than "
                                     "two percent, and draft a short note for the board about the northern region.")
                          .dump() +
                      "; t.dispatchEvent(new Event('input', { bubbles: true })); return 'ok';"));
    settle();
    // A scroll height within one pixel of the visible height means that no line is hidden, the
    // pixel being left for rounding. More than 30 pixels shows that the box has grown.
    EXPECT_TRUE(
        truthy(composer + ".clientHeight > 30 && " + composer + ".scrollHeight <= " + composer + ".clientHeight + 1"))
        << "the composer cuts its text at " << at << ": "
        << value("const t = " + composer + "; return t.clientHeight + ' of ' + t.scrollHeight;")->value;
    // Checked again because the growth takes its room from the same column and could push the
    // controls out of the window.
    for (const auto& p : problems({{"in_view", chat_view}})) ADD_FAILURE() << "typed chat at " << at << ": " << p;
    photograph("chat-typed-" + at, size);
    // Emptied with the same kind of event, so that the page notices and the next steps do not
    // start with the long prompt.
    ASSERT_TRUE(value("const t = " + composer +
                      "; t.value = ''; t.dispatchEvent(new Event('input', { bubbles: true }));"
                      "return 'ok';"));

    // Below the width that holds both, the side column opens over the chat.
    if (!wide) {
      ASSERT_TRUE(click("[data-testid=side-column-toggle]"));
      settle();
    }
    EXPECT_TRUE(truthy("document.querySelector('[data-testid=side-column]').getBoundingClientRect().width > 300"))
        << "no side column at " << at;
    // Three rows are asked for, though ten runs are seeded: the check is that the trace is filled,
    // not that it is complete.
    EXPECT_TRUE(
        truthy("document.querySelectorAll('[data-testid=side-column] [data-testid=trace-run-row]').length >= 3"))
        << "fewer than three run rows at " << at;
    photograph("chat-side-" + at, size);

    // Crowded: two artifacts for the next prompt, two artifacts and a work item open in sessions,
    // under the newest run's failure.
    ASSERT_TRUE(value(
        "for (const b of Array.from(document.querySelectorAll('[data-testid=artifact-toggle]')).slice(0, 2)) b.click();"
        "return 'ok';"));
    // One at a time: each opens its session once the page has it.
    const std::string tabs = "document.querySelectorAll('[data-testid=session-tab]').length === ";
    // The first two artifacts and the first work item are opened, which makes three sessions; the
    // loop that closes them below counts on that number.
    const std::string opens[] = {"document.querySelectorAll('[data-testid=artifact-open-session]')[0].click();",
                                 "document.querySelectorAll('[data-testid=artifact-open-session]')[1].click();",
                                 "document.querySelector('[data-testid=work-item-open]').click();"};
    for (size_t i = 0; i < std::size(opens); ++i) {
      ASSERT_TRUE(value(opens[i] + std::string(" return 'ok';")));
      // After opening number i there must be i + 1 tabs, so the first click waits for one tab and
      // the last for three.
      ASSERT_TRUE(pump_until([&] { return truthy(tabs + std::to_string(i + 1)); }, 20s)) << at << ": session " << i;
    }
    if (!wide) {
      ASSERT_TRUE(click("[data-testid=side-column-close]"));  // closed again: the chat is what is checked
    }
    ASSERT_TRUE(wait_for("[data-testid=artifact-surface]"));
    ASSERT_TRUE(wait_for("[data-testid=active-work-item]"));
    ASSERT_TRUE(wait_for("[data-testid=failed-run-notice]")) << at;
    settle();
    // Several messages, the failure, the open sessions and the composer are seen at once.
    nlohmann::json crowded = opts;
    crowded["in_sight"] = {"[data-testid=failed-run-notice]", "[data-testid=session-tab]",
                           "[data-testid=composer-input]", "[data-testid=send-button]", "[data-testid=chat-status]"};
    crowded["messages_seen"] = 2;
    // The least height of the list is 240 pixels at 1280x800 and 1920x1080, and 180 at 1024x700.
    // The script reads this figure only when messages_seen is set too.
    crowded["list_px"] = size.height >= 800 ? 240 : 180;
    for (const auto& p : problems(crowded)) ADD_FAILURE() << "crowded chat at " << at << ": " << p;
    photograph("chat-crowded-" + at, size);
    // Put back for the next size: the sessions close, the selection clears.
    value(
        "document.querySelector('[data-testid=artifact-clear]').click();"
        "document.querySelector('[data-testid=clear-work-item]').click();"
        "return 'ok';");
    // Each click closes the first tab that is left, and the count must fall to 2, 1 and then 0
    // before the next. Without the wait a second click could hit the tab that is just closing.
    for (int left = 3; left > 0; --left) {
      click("[data-testid=session-tab-close]");
      ASSERT_TRUE(pump_until([&] { return truthy(tabs + std::to_string(left - 1)); }, 20s)) << at;
    }

    for (const auto& s : screens) {
      ASSERT_TRUE(click(s.rail)) << s.name;
      ASSERT_TRUE(wait_for(s.ready)) << s.name << " at " << at;
      settle();
      // No element is named for these screens, but the key must be there, if empty; the checks for
      // overlaps, text and chart labels still run.
      for (const auto& p : problems({{"in_view", nlohmann::json::array()}})) {
        ADD_FAILURE() << s.name << " at " << at << ": " << p;
      }
      photograph(std::string(s.name) + "-" + at, size);
    }
  }
}

// A chart frame takes its content's height; an empty conversation opened
// after a scrolled one shows its welcome card from the top.
TEST_F(LayoutWindow, FramesFitTheirChartAndTheWelcomeCardShowsFromItsTop) {
  ASSERT_TRUE(wait_for("[data-testid=conversation-open]"));
  // Place 1 is the conversation whose reply carries an HTML page, which is shown in a frame.
  ASSERT_TRUE(value("document.querySelectorAll('[data-testid=conversation-open]')[1].click(); return 'ok';"));
  ASSERT_TRUE(wait_for("iframe[data-fit-height]"));
  const std::string height = "document.querySelector('iframe[data-fit-height]').getBoundingClientRect().height";
  // The seeded page is a block 200 pixels high with no body margin, so a fitted frame measures
  // about that; the range leaves a few pixels for what surrounds it. The height is polled because
  // it follows only after the frame has loaded.
  EXPECT_TRUE(pump_until([&] { return truthy(height + " > 195 && " + height + " < 215"); }, 20s))
      << value("return String(" + height + ");")->value;

  ASSERT_TRUE(value("document.querySelectorAll('[data-testid=conversation-open]')[0].click(); return 'ok';"));
  ASSERT_TRUE(wait_for("[data-testid=data-chart] svg", 60s));
  settle();
  // A precondition: the long conversation must really be scrolled down, or the zero expected at
  // the end would prove nothing.
  ASSERT_TRUE(truthy("document.getElementById('chat-scroll-container').scrollTop > 100"));
  // Place 2 is the conversation without messages, opened while the list is still scrolled from the
  // one before.
  ASSERT_TRUE(value("document.querySelectorAll('[data-testid=conversation-open]')[2].click(); return 'ok';"));
  ASSERT_TRUE(wait_for("[data-testid=empty-conversation]"));
  settle();
  value("await new Promise((r) => setTimeout(r, 600)); return 'ok';");  // past the scroll steps
  // Exactly zero is asked for, since even a small offset would cut the top of the card.
  EXPECT_TRUE(truthy("document.getElementById('chat-scroll-container').scrollTop === 0"))
      << value("return String(document.getElementById('chat-scroll-container').scrollTop);")->value;
}

}  // namespace
}  // namespace kestrune::testing
