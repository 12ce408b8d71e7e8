/*
 * Carries out the desktop tools and gives each answer the form of a finished script: code 0 with
 * compact JSON, or code 1 with an error text. The window and element functions open the X display
 * on each call and hand the active window to the accessibility code. Opening files, links and
 * programs checks for a display first, then ends in open_with_default or start_program. File
 * search walks a few folders, scores the names it finds and falls back to whole paths when that
 * gives nothing.
 */
#include "platform/desktop_scripts.h"

#include "core/text.h"
#include "platform/accessibility.h"
#include "platform/process.h"
#include "platform/processes.h"
#include "platform/screenshot.h"
#include "platform/x11.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

namespace kestrune::platform {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// File names and window titles can hold bytes that are not UTF-8. The replace handler puts U+FFFD
// in their place, where the default handler would throw.
std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

ScriptOutput printed(const Json& v) { return {0, compact(v), {}}; }
ScriptOutput failed(std::string message) { return {1, {}, std::move(message)}; }

std::string lower(std::string_view s) { return ascii_lower(s); }

std::optional<WindowInfo> current_active(const XDisplay& d) { return active_window(d); }

Json window_row(const std::string& name, int64_t pid, const std::string& title) {
  return Json{{"ProcessName", name}, {"Id", pid}, {"MainWindowTitle", title}};
}

// One main window per process (its first titled window), ordered as a process list is.
struct MainWindow {
  std::string process;
  int64_t pid;
  std::string title;
};
// Titles are collected by process id, and emplace keeps the first one met, so a second window of
// the same process changes nothing. Processes whose name comes back empty are dropped.
std::vector<MainWindow> main_windows(const XDisplay& d) {
  std::map<int64_t, std::string> first_title;
  for (const auto& w : top_level_windows(d)) {
    if (w.pid > 0 && !trim(w.title).empty()) first_title.emplace(w.pid, w.title);
  }
  std::vector<MainWindow> out;
  for (const auto& [pid, title] : first_title) {
    std::string name = process_name(pid);
    if (!name.empty()) out.push_back({std::move(name), pid, title});
  }
  std::sort(out.begin(), out.end(), [](const MainWindow& a, const MainWindow& b) {
    return a.process != b.process ? a.process < b.process : a.pid < b.pid;
  });
  return out;
}

// The path need not exist: dots are folded as text, so "/a/b/../c" becomes "/a/c" even where b is
// a link. On an error the path comes back as given.
std::string absolute_text(std::string_view path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(std::string(path)), ec);
  if (ec) return std::string(path);
  return p.lexically_normal().string();
}

// The message is copied before the GLib error that holds it is freed. Success means that the
// launch went through, not that the application could open the target.
Result<void> open_with_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no application is registered for it";
    if (error) g_error_free(error);
    return Error(message);
  }
  return {};
}

// g_filename_to_uri takes absolute paths only, which is why callers run absolute_text first. It
// also escapes characters, so a space becomes %20.
std::string file_uri(const std::string& absolute) {
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

Result<void> start_program(const std::string& program) {
  std::fflush(nullptr);
  auto st = spawn_detached({program});
  if (!st) return st.error();
  return {};
}

// "mailto:x" has a scheme and "c:x" has none, since at least two characters must stand before the
// first colon. A slash before the colon rules a scheme out too.
bool has_uri_scheme(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

bool display_available(std::string& why) {
  auto d = XDisplay::open();
  if (d) return true;
  why = d.error().message();
  return false;
}

// File search ----------------------------------------------------------------

constexpr std::string_view kSearchStopWords[] = {"find", "path", "file", "files", "pc", "computer", "my", "the", "in"};
constexpr size_t kMaxWalkEntries = 200000;  // a bound on one root's walk, so a huge tree cannot stall the search

// Expects lower-case input, as the stop words are compared exactly. "find my report.pdf" gives
// "report" and "pdf": "find" is a stop word and "my" is under three bytes. When nothing is left,
// as for "my pc", the whole query is the single token.
std::vector<std::string> search_tokens(const std::string& q) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (cur.size() >= 3 &&
        std::find(std::begin(kSearchStopWords), std::end(kSearchStopWords), cur) == std::end(kSearchStopWords))
      out.push_back(cur);
    cur.clear();
  };
  for (char c : q) {
    if (c == ' ' || c == '?' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\\' || c == '/') {
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  if (out.empty()) out.push_back(q);
  return out;
}

struct Found {
  Json row;
  int score;
  std::string path;
};

Json file_row(const fs::path& p) {
  return Json{{"name", p.filename().string()},
              {"path", p.string()},
              {"directory", p.parent_path().string()},
              {"extension", p.extension().string()}};
}

// visit returns false to end the walk. Links are neither reported nor entered, so a link to a
// parent folder cannot make the walk go round. Entries of every kind count towards the limit, and
// an error while stepping ends the walk without a report.
template <class Visit>
void walk_files(const fs::path& root, Visit&& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  size_t seen = 0;
  for (; !ec && it != end && seen < kMaxWalkEntries; it.increment(ec), ++seen) {
    std::error_code fec;
    if (it->is_symlink(fec)) {
      if (it->is_directory(fec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(fec)) continue;
    if (!visit(it->path())) return;
  }
}

}  // namespace

ScriptOutput desktop_snapshot_script() {
  auto d = XDisplay::open();
  if (!d) return failed(d.error().message());
  const auto active = current_active(*d);
  Json windows = Json::array();
  for (const auto& w : main_windows(*d)) {
    if (windows.size() == 12) break;
    windows.push_back(window_row(w.process, w.pid, w.title));
  }
  Json out = Json::object();
  out["active_window_title"] = active ? active->title : "";
  out["active_pid"] = active ? active->pid : 0;
  out["visible_windows"] = std::move(windows);
  out["accessibility"] = accessibility_snapshot(active);
  return printed(out);
}

ScriptOutput browser_windows_script() {
  auto d = XDisplay::open();
  if (!d) return failed(d.error().message());
  static const std::set<std::string> kBrowsers = {"chrome", "msedge",   "firefox",    "brave",
                                                  "opera",  "chromium", "firefox-esr"};
  Json windows = Json::array();
  for (const auto& w : main_windows(*d)) {
    if (windows.size() == 12) break;
    if (kBrowsers.count(lower(w.process))) windows.push_back(window_row(w.process, w.pid, w.title));
  }
  Json out = Json::object();
  out["action"] = "browser_state";
  // Read before the move below, which leaves windows empty.
  const size_t count = windows.size();
  out["browser_windows"] = std::move(windows);
  out["browser_count"] = count;
  return printed(out);
}

ScriptOutput process_list_script() {
  auto all = list_processes();
  auto by_cpu = [](const ProcessInfo& a, const ProcessInfo& b) { return a.cpu_seconds > b.cpu_seconds; };
  std::vector<ProcessInfo> sorted = all;
  std::stable_sort(sorted.begin(), sorted.end(), by_cpu);
  Json top = Json::array();
  Json background = Json::array();
  // The loop runs past the first 20, because processes without a window title may only turn up
  // later. One process can stand in both lists, and background_count is the length of the capped
  // list, so it never passes 20.
  for (const auto& p : sorted) {
    if (top.size() < 20) {
      top.push_back(Json{{"ProcessName", p.name},
                         {"Id", p.pid},
                         {"CPU", p.cpu_seconds},
                         {"WS", p.working_set},
                         {"MainWindowTitle", p.main_window_title}});
    }
    if (trim(p.main_window_title).empty() && background.size() < 20) {
      background.push_back(Json{{"ProcessName", p.name}, {"Id", p.pid}, {"CPU", p.cpu_seconds}, {"WS", p.working_set}});
    }
  }
  Json out = Json::object();
  out["action"] = "list_processes";
  out["total_processes"] = all.size();
  out["background_count"] = background.size();
  out["top_processes"] = std::move(top);
  out["background_processes"] = std::move(background);
  return printed(out);
}

ScriptOutput element_inspection_script(const Json& selector) {
  auto d = XDisplay::open();
  if (!d) return failed(d.error().message());
  auto out = inspect_elements(selector.is_object() ? selector : Json::object(), current_active(*d));
  if (!out) return failed(out.error().message());
  return printed(*out);
}

ScriptOutput element_action_script(const Json& selector, std::string_view action, std::string_view text) {
  auto d = XDisplay::open();
  if (!d) return failed(d.error().message());
  auto out = act_on_element(selector.is_object() ? selector : Json::object(), action, text, current_active(*d));
  if (!out) return failed(out.error().message());
  return printed(*out);
}

ScriptOutput screenshot_script(const fs::path& file) {
  auto cap = capture_screen_png(file);
  if (!cap) return failed(cap.error().message());
  Json out = Json::object();
  out["action"] = "screenshot";
  out["path"] = file.string();
  out["width"] = cap->width;
  out["height"] = cap->height;
  out["left"] = cap->left;
  out["top"] = cap->top;
  return printed(out);
}

ScriptOutput open_file_script(std::string_view path) {
  std::error_code ec;
  if (!fs::exists(fs::path(std::string(path)), ec)) return failed("File not found: " + std::string(path));
  std::string why;
  if (!display_available(why)) return failed(why);
  const std::string full = absolute_text(path);
  if (auto st = open_with_default(file_uri(full)); !st) return failed(st.error().message());
  return printed(Json{{"action", "open_file"}, {"path", full}, {"ok", true}});
}

ScriptOutput read_file_script(std::string_view path) {
  const fs::path p{std::string(path)};
  std::error_code ec;
  if (!fs::exists(p, ec)) return failed("File not found: " + std::string(path));
  const fs::path full = fs::path(absolute_text(path));
  static const std::set<std::string> kText = {".txt", ".md", ".json", ".rs", ".toml", ".yaml", ".yml", ".log", ".csv"};
  const std::string ext = full.extension().string();
  Json out = Json::object();
  out["action"] = "read_file";
  out["path"] = full.string();
  out["name"] = full.filename().string();
  out["extension"] = ext;
  const bool regular = fs::is_regular_file(full, ec);
  // A folder passes the existence check above and gets a null size and a null preview.
  out["size"] = regular ? Json(static_cast<int64_t>(fs::file_size(full, ec))) : Json(nullptr);
  out["preview"] = nullptr;
  if (regular && kText.count(lower(ext))) {
    // 4000 characters are at most 16000 bytes of UTF-8.
    std::ifstream in(full, std::ios::binary);
    std::string bytes(16000, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    std::string text = utf8_lossy(bytes);
    // Counts the bytes that start a character, skipping continuation bytes (10xxxxxx), and cuts
    // before the 4001st. The count is needed because 16000 bytes of ASCII hold 16000 characters.
    // In valid UTF-8, a character split by the 16000-byte read lies beyond that cut.
    size_t chars = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (chars == 4000) {
        cut = i;
        break;
      }
      ++chars;
    }
    out["preview"] = text.substr(0, cut);
  }
  return printed(out);
}

ScriptOutput file_search_script(std::string_view query, const fs::path& working_dir, const fs::path& home_dir) {
  std::vector<fs::path> roots;
  // Skips empty, missing and repeated folders. Paths are compared resolved, so a working folder
  // that is already the user's Documents is not walked twice; the list keeps the path as first
  // given.
  auto add_root = [&](const fs::path& r) {
    std::error_code ec;
    if (r.empty() || !fs::is_directory(r, ec)) return;
    const fs::path canon = fs::weakly_canonical(r, ec);
    for (const auto& have : roots) {
      if (fs::weakly_canonical(have, ec) == canon) return;
    }
    roots.push_back(r);
  };
  add_root(working_dir);
  for (const char* sub : {"Desktop", "Documents", "Downloads", "OneDrive"}) {
    if (!home_dir.empty()) add_root(home_dir / sub);
  }
  const std::string q = lower(query);
  const auto tokens = search_tokens(q);
  std::vector<Found> found;
  // Roots may lie inside one another, such as a working folder that holds Desktop; a path met
  // again is not added twice.
  std::set<std::string> seen;
  for (const auto& root : roots) {
    if (found.size() >= 40) break;
    // Each token may take 25 names in each root, so a common word does not use up all 40 places. A
    // name is charged to the first matching token with room left: once "report" has had its 25,
    // "report.pdf" is charged to "pdf".
    std::vector<size_t> per_token(tokens.size(), 0);
    walk_files(root, [&](const fs::path& p) {
      const std::string name = lower(p.filename().string());
      const std::string full = lower(p.string());
      bool taken = false;
      for (size_t t = 0; t < tokens.size() && !taken; ++t) {
        if (per_token[t] >= 25 || name.find(tokens[t]) == std::string::npos) continue;
        ++per_token[t];
        taken = true;
      }
      if (!taken || !seen.insert(full).second) return found.size() < 40;
      // For the query "report.pdf" and a file of that name: 200 for the full name, then 30 + 10
      // for each of "report" and "pdf", 280 in all, or 285 below a desktop folder.
      int score = name == q ? 200 : 0;
      for (const auto& t : tokens) {
        if (name == t) score += 80;
        if (name.find(t) != std::string::npos) score += 30;
        if (full.find(t) != std::string::npos) score += 10;
      }
      if (full.find("\\kestrune\\src\\") != std::string::npos || full.find("/kestrune/src/") != std::string::npos)
        score += 40;
      if (full.find("\\desktop\\") != std::string::npos || full.find("/desktop/") != std::string::npos) score += 5;
      found.push_back({file_row(p), score, p.string()});
      return found.size() < 40;
    });
  }
  // The second pass runs only when the first gave nothing. A token anywhere in the path is enough
  // here, so files in a folder called "reports" come up for "report". Their score is 1, which
  // leaves the order to the path.
  if (found.empty()) {
    for (const auto& root : roots) {
      if (found.size() >= 20) break;
      walk_files(root, [&](const fs::path& p) {
        const std::string name = lower(p.filename().string());
        const std::string full = lower(p.string());
        bool hit = false;
        for (const auto& t : tokens)
          hit = hit || name.find(t) != std::string::npos || full.find(t) != std::string::npos;
        if (hit && seen.insert(full).second) found.push_back({file_row(p), 1, p.string()});
        return found.size() < 20;
      });
    }
  }
  // Paths break ties, so equal scores come out in a fixed order. At most the best 20 of these are
  // returned.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.score != b.score ? a.score > b.score : a.path < b.path;
  });
  Json results = Json::array();
  for (size_t i = 0; i < found.size() && i < 20; ++i) results.push_back(found[i].row);
  Json root_list = Json::array();
  for (const auto& r : roots) root_list.push_back(r.string());
  Json out = Json::object();
  out["action"] = "find_files";
  out["query"] = std::string(query);
  out["roots"] = std::move(root_list);
  out["results"] = std::move(results);
  return printed(out);
}

ScriptOutput launch_script(std::string_view target_view) {
  const std::string target(target_view);
  std::string why;
  if (!display_available(why)) return failed(why);
  std::error_code ec;
  const fs::path p{target};
  Result<void> started;
  // A bare name is looked up on PATH first and as a file second, so a program wins over a file of
  // the same name in the current folder.
  if (target.find('/') == std::string::npos && !has_uri_scheme(target)) {
    gchar* program = g_find_program_in_path(target.c_str());
    const bool on_path = program != nullptr;
    g_free(program);
    if (on_path) {
      started = start_program(target);
    } else if (fs::exists(p, ec)) {
      started = open_with_default(file_uri(absolute_text(target)));
    } else {
      return failed("Cannot start '" + target + "': no program, file or link of that name was found.");
    }
  } else if (fs::exists(p, ec)) {
    // With a slash or a scheme in the target, an existing path is tried before the link reading.
    // Only a regular file is run: a folder usually has the execute bit as well, and goes to the
    // default application instead.
    const bool executable = fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
    started = executable ? start_program(absolute_text(target)) : open_with_default(file_uri(absolute_text(target)));
  } else if (has_uri_scheme(target)) {
    started = open_with_default(target);
  } else {
    return failed("Cannot start '" + target + "': no program, file or link of that name was found.");
  }
  if (!started) return failed(started.error().message());
  return printed(Json{{"action", "launch"}, {"app", target}, {"ok", true}});
}

ScriptOutput open_link_script(std::string_view link) {
  std::string why;
  if (!display_available(why)) return failed(why);
  if (auto st = open_with_default(std::string(link)); !st) return failed(st.error().message());
  return printed(Json{{"action", "open_url"}, {"url", std::string(link)}, {"ok", true}});
}

}  // namespace kestrune::platform

namespace kestrune::platform {

// Runs rg in its file-listing mode with 30 seconds to finish and returns the output as it came,
// one path to a line. nullopt covers both a program that could not be run and a run that did not
// succeed, so callers cannot tell the two apart.
std::optional<std::string> list_workspace_files(const std::filesystem::path& dir) {
  ProcessSpec spec;
  spec.argv = {"rg", "--files", dir.string()};
  spec.timeout = std::chrono::seconds(30);
  std::fflush(nullptr);
  auto run = run_process(spec);
  if (!run || !run->succeeded()) return std::nullopt;
  return run->stdout_bytes;
}

}  // namespace kestrune::platform
