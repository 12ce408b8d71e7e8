// Typing in the real window under a private Xvfb, beside a CPU load of one
// busy thread per core: 200 characters at 20 ms a key (XTest) into one field
// of a seeded screen, then a click on the next field 100 ms after the last
// key. The page's typing probe (KESTRUNE_PAGE_PROBE) reports each input
// event and the animation frame after it; a key's time is from the moment it
// was sent to that frame. Counters: median and p99 of key-to-frame, the
// page's own share of it, the keys that never reached the field, and whether
// the field and its neighbour hold exactly what they should afterwards, and
// the longest stall of the window's main loop while the keys went in.
#include "db/connection.h"
#include "db/migration.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kestrune::testing::TempDir;
using kestrune::testing::wait_until;
using kestrune::testing::WindowSession;
using nlohmann::json;

constexpr int kKeys = 200;
constexpr auto kKeyGap = 20ms;

// KESTRUNE_BENCH_KEY_GAP_MS types at another pace (a person's is 100-200 ms).
std::chrono::milliseconds key_gap() {
  const char* gap = std::getenv("KESTRUNE_BENCH_KEY_GAP_MS");
  const int ms = gap ? std::atoi(gap) : 0;
  return ms > 0 ? std::chrono::milliseconds(ms) : kKeyGap;
}

const std::string kDescription = "Collect the news every morning";
const std::string kPrompt = "List five technology headlines of today";
const std::string kStepName = "Gather headlines";
const std::string kToolName = "headline_fetcher";
const std::string kPreamble = "You are a careful research assistant.\nAnswer briefly.";
constexpr const char* kFirstTool = "rowid = (SELECT MIN(rowid) FROM tools)";

std::string thousand_lines() {
  std::string out;
  for (int i = 1; i <= 1000; ++i)
    out += "value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ")  # step\n";
  out.pop_back();
  return out;
}

std::string seed_sql() {
  const std::string code = thousand_lines();
  // The first tool and agent of the seeded lists are the ones the screens open.
  return "DELETE FROM workflows;\n"
         "INSERT INTO workflows (id, name, description, trigger_type, status) VALUES "
         "(1, 'Morning brief', '" +
         kDescription +
         "', 'manual', 'active');\n"
         "INSERT INTO workflow_steps (id, workflow_id, step_order, name, prompt, enabled) VALUES "
         "(11, 1, 1, '" +
         kStepName + "', '" + kPrompt +
         "', 1), (12, 1, 2, 'Summarise', 'Summarise them.', 1);\n"
         "UPDATE tools SET name = '" +
         kToolName + "', description = 'Fetches headlines.', code = '" + code + "', language = 'python' WHERE " +
         kFirstTool +
         ";\n"
         "UPDATE agents SET instructions = '" +
         kPreamble + "' WHERE rowid = (SELECT MIN(rowid) FROM agents);\n";
}

struct Case {
  const char* route;  // rail button's test id
  const char* field;  // typed into
  const char* next;   // clicked after the last key
  const char* words;  // typed over and over (names take no spaces)
  const char* table;  // where the typed text is stored ("" : kept in the page until saved)
  const char* column;
  const char* next_column;
  const char* where;
  std::string seeded;
  std::string next_seeded;
};

constexpr const char* kName = "thequickbrownfoxjumpsoveralazydog";
constexpr const char* kProse = "the quick brown fox jumps over a lazy dog ";
// Short lines of code: a line break, then words.
constexpr const char* kCodeLines = "\nthe quick brown fox jumps";

const Case kCases[] = {
    {"rail-WorkflowAutomation", "workflow-description", "step-prompt", kProse, "workflows", "description", "", "id = 1",
     kDescription, ""},
    {"rail-WorkflowAutomation", "step-prompt", "step-name", kProse, "workflow_steps", "prompt", "name", "id = 11",
     kPrompt, kStepName},
    {"rail-ToolsWorkshop", "tool-name", "tool-description", kName, "tools", "name", "description", kFirstTool,
     kToolName, "Fetches headlines."},
    // One line that runs on past the editor's right edge...
    {"rail-ToolsWorkshop", "tool-code-input", "tool-description", kProse, "", "", "", "", thousand_lines(), ""},
    {"rail-AgentsWorkshop", "agent-preamble-input", "agent-name", kProse, "", "", "", "", kPreamble, ""},
    // ...and lines of code, each a new line at the end.
    {"rail-ToolsWorkshop", "tool-code-input", "tool-description", kCodeLines, "", "", "", "", thousand_lines(), ""},
};

std::string typed_text(const std::string& words) {
  std::string out;
  while (out.size() < kKeys) out += words;
  out.resize(kKeys);
  return out;
}

// One busy thread per core until destroyed.
class CpuLoad {
 public:
  CpuLoad() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~CpuLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

double epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The page probe's messages in the program's log, from byte `from` on.
std::vector<json> probes(const std::string& log, size_t from = 0) {
  std::vector<json> out;
  constexpr std::string_view kMark = "page probe ";
  for (size_t at = log.find(kMark, from); at != std::string::npos; at = log.find(kMark, at + 1)) {
    const size_t start = at + kMark.size();
    const size_t end = log.find('\n', start);
    auto j = json::parse(log.substr(start, end == std::string::npos ? std::string::npos : end - start), nullptr, false);
    if (j.is_object()) out.push_back(std::move(j));
  }
  return out;
}

std::optional<json> last_boxes(const std::string& log) {
  auto all = probes(log);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)["kind"] == "boxes") return *it;
  }
  return std::nullopt;
}

class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~Keyboard() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void tap(const char* keysym, bool ctrl = false) {
    const KeyCode control = XKeysymToKeycode(dpy_, XStringToKeysym("Control_L"));
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym));
    if (ctrl) XTestFakeKeyEvent(dpy_, control, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(dpy_, control, False, CurrentTime);
    XFlush(dpy_);
  }
  void type_char(char c) {
    const char name[2] = {c, 0};
    tap(c == ' ' ? "space" : c == '\n' ? "Return" : name);
  }

 private:
  Display* dpy_;
};

struct Box {
  int x = 0, y = 0;
};
// Right of the centre, near the top (the end of a one-line field; a field at
// the foot of a pane may run on below what the pane shows).
std::optional<Box> box_of(const json& boxes, const std::string& id) {
  if (!boxes.contains("boxes") || !boxes["boxes"].contains(id)) return std::nullopt;
  const auto& b = boxes["boxes"][id];
  const double x = b[0].get<double>(), y = b[1].get<double>(), w = b[2].get<double>(), h = b[3].get<double>();
  if (w <= 0 || h <= 0 || y < 0 || y + 10 > kestrune::testing::kScreenHeight) return std::nullopt;
  return Box{static_cast<int>(x + w * 0.8), static_cast<int>(y + std::min(h / 2, 14.0))};
}

std::optional<json> wait_boxes(WindowSession& s, const std::function<bool(const json&)>& ok,
                               std::chrono::milliseconds limit) {
  std::optional<json> found;
  wait_until(
      [&] {
        found = last_boxes(s.out());
        return found && ok(*found);
      },
      limit);
  if (found && !ok(*found)) found.reset();
  return found;
}

std::optional<std::string> stored(const std::filesystem::path& db, const std::string& sql) {
  auto conn = kestrune::db::Connection::open(db);
  if (!conn) return std::nullopt;
  auto r = kestrune::db::query_one(*conn, sql, [](const kestrune::db::Row& row) { return row.text_at(0); });
  if (!r || !*r) return std::nullopt;
  return **r;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void BM_TypingInTheWindow(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(std::string(c.field) + (c.words == kCodeLines ? " (lines)" : ""));
  std::vector<double> sent_to_frame, input_to_frame, sent_to_window;
  double lost = 0, misplaced = 0, runs = 0, stall = 0;
  for (auto _ : state) {
    TempDir tmp;
    {
      auto conn = kestrune::db::Connection::open(tmp / "kestrune.db");
      if (!conn || kestrune::db::run_migrations(*conn, kestrune::db::embedded_migrations())) {
        state.SkipWithError("could not make the database");
        return;
      }
      if (auto seeded = conn->exec(seed_sql()); !seeded) {
        state.SkipWithError(("could not seed the database: " + seeded.error().to_string()).c_str());
        return;
      }
    }
    WindowSession session(tmp.path());
    if (!session.has_display()) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    const std::string ids = std::string(c.route) + "," + c.field + "," + c.next;
    // KESTRUNE_BENCH_APP_ENV adds variables to the program's (comma separated).
    std::vector<std::string> env = {"KESTRUNE_PAGE_PROBE=" + ids};
    if (const char* more = std::getenv("KESTRUNE_BENCH_APP_ENV")) {
      for (std::string_view rest = more; !rest.empty();) {
        const size_t comma = rest.find(',');
        env.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
    session.start_app(env);
    Keyboard keys(session.display());
    auto rail = wait_boxes(
        session, [&](const json& b) { return box_of(b, c.route).has_value(); }, 60s);
    if (!keys.ok() || !rail) {
      state.SkipWithError("the window did not show its rail");
      return;
    }
    // The load starts once the window is up: what is measured is typing.
    std::optional<CpuLoad> load;
    if (!std::getenv("KESTRUNE_BENCH_NO_LOAD")) load.emplace();
    std::optional<json> screen;
    for (int attempt = 0; attempt < 5 && !screen; ++attempt) {
      auto at = box_of(*rail, c.route);
      session.click(at->x, at->y);
      screen = wait_boxes(
          session, [&](const json& b) { return box_of(b, c.field).has_value() && box_of(b, c.next).has_value(); }, 10s);
    }
    if (!screen) {
      state.SkipWithError("the screen did not open");
      return;
    }
    std::this_thread::sleep_for(1s);  // the screen's loads settle
    screen = last_boxes(session.out());
    auto field = box_of(*screen, c.field);
    session.click(field->x, field->y);
    keys.tap("End", true);
    if (!wait_boxes(
            session, [&](const json& b) { return b["focus"] == c.field; }, 10s)) {
      state.SkipWithError("the field did not take the focus");
      return;
    }
    std::this_thread::sleep_for(500ms);
    const size_t mark = session.out().size();
    const std::string text = typed_text(c.words);
    std::vector<double> sent;
    const auto gap = key_gap();
    auto next_key = std::chrono::steady_clock::now();
    for (char ch : text) {
      std::this_thread::sleep_until(next_key);
      sent.push_back(epoch_ms());
      keys.type_char(ch);
      next_key += gap;
    }
    std::this_thread::sleep_for(100ms);
    auto next = box_of(last_boxes(session.out()).value_or(*screen), c.next);
    if (!next) next = box_of(*screen, c.next);
    session.click(next->x, next->y);

    // What the field holds, then what was stored (saves leave after a quiet time).
    const std::string want = c.seeded + text;
    bool held = false;
    wait_until(
        [&] {
          auto b = last_boxes(session.out());
          if (!b || !b->contains("values") || !(*b)["values"].contains(c.field)) return false;
          const auto& v = (*b)["values"][c.field];
          held =
              v[0].get<size_t>() == want.size() && want.ends_with(v[1].get<std::string>()) && (*b)["focus"] == c.next;
          return held;
        },
        30s);
    bool stored_ok = held;
    if (*c.table) {
      const std::string table = c.table, where = c.where;
      stored_ok = wait_until(
          [&] {
            return stored(tmp / "kestrune.db",
                          "SELECT " + std::string(c.column) + " FROM " + table + " WHERE " + where) == want;
          },
          30s);
      if (*c.next_column) {
        stored_ok = stored_ok && stored(tmp / "kestrune.db", "SELECT " + std::string(c.next_column) + " FROM " + table +
                                                                 " WHERE " + where) == c.next_seeded;
      }
    }
    misplaced += stored_ok ? 0 : 1;
    if (!stored_ok) {
      auto b = last_boxes(session.out());
      std::fprintf(stderr, "%s: the field holds %s\n", c.field, b ? (*b)["values"].dump().c_str() : "?");
      if (*c.table) {
        std::fprintf(
            stderr, "%s: stored %s / %s\n", c.field,
            stored(tmp / "kestrune.db", "SELECT " + std::string(c.column) + " FROM " + c.table + " WHERE " + c.where)
                .value_or("?")
                .c_str(),
            *c.next_column ? stored(tmp / "kestrune.db",
                                    "SELECT " + std::string(c.next_column) + " FROM " + c.table + " WHERE " + c.where)
                                 .value_or("?")
                                 .c_str()
                           : "");
      }
    }

    size_t got = 0;
    for (const auto& p : probes(session.out(), mark)) {
      if (p["kind"] == "stall" && p["at"].get<double>() <= sent.back() + 1000) {
        stall = std::max(stall, p["ms"].get<double>());
      }
      if (p["kind"] != "key" || p["id"] != c.field || got >= sent.size()) continue;
      sent_to_frame.push_back(p["frame"].get<double>() - sent[got]);
      input_to_frame.push_back(p["frame"].get<double>() - p["input"].get<double>());
      ++got;
    }
    lost += static_cast<double>(sent.size() - got);
    size_t window_keys = 0;  // as the window's main loop took them
    for (const auto& p : probes(session.out(), mark)) {
      if (p["kind"] != "window_key" || window_keys >= sent.size()) continue;
      sent_to_window.push_back(p["at"].get<double>() - sent[window_keys++]);
    }
    ++runs;
    // The program's log stays in KESTRUNE_BENCH_LOG_DIR when it names a folder.
    if (const char* dir = std::getenv("KESTRUNE_BENCH_LOG_DIR")) {
      const auto stem = std::filesystem::path(dir) / (std::string(c.field) + (c.words == kCodeLines ? "-lines" : ""));
      std::filesystem::copy_file(tmp / "out.txt", stem.string() + ".log",
                                 std::filesystem::copy_options::overwrite_existing);
      // The page process writes its engine's own logs (JSC_logGC=1 ...) here.
      std::filesystem::copy_file(tmp / "err.txt", stem.string() + ".err.log",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    state.SetIterationTime(1);
    session.kill_app(SIGTERM);
    session.wait_exit(20s);
  }
  state.counters["median_ms"] = percentile(sent_to_frame, 0.5);
  state.counters["p99_ms"] = percentile(sent_to_frame, 0.99);
  state.counters["max_ms"] = percentile(sent_to_frame, 1.0);
  state.counters["window_median_ms"] = percentile(sent_to_window, 0.5);
  state.counters["window_p99_ms"] = percentile(sent_to_window, 0.99);
  state.counters["page_median_ms"] = percentile(input_to_frame, 0.5);
  state.counters["page_p99_ms"] = percentile(input_to_frame, 0.99);
  state.counters["keys_lost"] = runs > 0 ? lost / runs : -1;
  state.counters["runs_wrong_text"] = misplaced;
  state.counters["main_loop_stall_ms"] = stall;
}
BENCHMARK(BM_TypingInTheWindow)->DenseRange(0, 5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
