/*
 * Builds a snapshot of the running processes by walking the numeric folders of /proc.
 * list_processes first collects window titles by pid, then joins them to the name, CPU time and
 * memory read for each process, and sorts the result. Processes may end during the walk, so an
 * entry whose files can't be read is left out.
 */
#include "platform/processes.h"

#include "platform/x11.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kestrune::platform {

namespace {

bool read_stat(int64_t pid, double& cpu_seconds, int64_t& rss_bytes) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may hold blanks and parentheses: fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  // Skips the parenthesis and the blank after it: "7 (a) b) S 1" leaves "S 1".
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  // f[0] is field 3 (state); utime 14, stime 15, rss 24.
  if (f.size() < 22) return false;
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  static const int64_t page = sysconf(_SC_PAGESIZE);
  // Field n sits at f[n - 3]. With 100 ticks a second, 250 user and 50 system ticks give 3
  // seconds.
  cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / ticks;
  rss_bytes = std::stoll(f[21]) * page;
  return true;
}

}  // namespace

std::string process_name(int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<ProcessInfo> list_processes() {
  std::map<int64_t, std::string> titles;
  if (auto d = XDisplay::open()) {
    for (const auto& w : top_level_windows(*d)) {
      // emplace keeps the first title found for a pid; later windows of the same process do not
      // replace it.
      if (w.pid > 0 && !w.title.empty()) titles.emplace(w.pid, w.title);
    }
  }
  std::vector<ProcessInfo> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    // /proc also holds entries such as "meminfo"; only names made of digits are processes, which
    // also keeps stoll from throwing on text.
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    ProcessInfo p;
    p.pid = std::stoll(id);
    p.name = process_name(p.pid);
    if (p.name.empty() || !read_stat(p.pid, p.cpu_seconds, p.working_set)) continue;
    if (auto it = titles.find(p.pid); it != titles.end()) p.main_window_title = it->second;
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
    return a.name != b.name ? a.name < b.name : a.pid < b.pid;
  });
  return out;
}

}  // namespace kestrune::platform
