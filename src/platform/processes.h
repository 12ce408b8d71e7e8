// Running processes from /proc: name, id, CPU time and resident memory, and
// each process's main window title from the X display when there is one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::platform {

struct ProcessInfo {
  int64_t pid = 0;
  std::string name;         // /proc/<pid>/comm
  double cpu_seconds = 0;   // user + system time
  int64_t working_set = 0;  // resident bytes
  std::string main_window_title;
};

// Every readable process, ordered by name then id (the order a process list
// is shown in). Titles are filled when a display is open.
std::vector<ProcessInfo> list_processes();
// /proc/<pid>/comm, empty when the process is gone.
std::string process_name(int64_t pid);

}  // namespace kestrune::platform
