/*
 * Looks up this process's memory figures by label in the kernel's /proc/self/status.
 */
#include "process_memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace kestrune::reliability {

namespace {

size_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // For "VmRSS:  1234 kB" this gives 1234: stoul skips the blanks and stops at the unit.
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

}  // namespace

size_t resident_kib_trimmed() {
  malloc_trim(0);
  return status_kib("VmRSS");
}

size_t peak_resident_kib() { return status_kib("VmHWM"); }

}  // namespace kestrune::reliability
