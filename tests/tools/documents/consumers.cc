/*
 * Runs shell commands and collects their standard output and exit status; Python checks go through
 * the same path, with the script saved beside the file it examines.
 */
#include "consumers.h"

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <fstream>

namespace kestrune::testing {

std::string quote_arg(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
      // 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  std::fflush(nullptr);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit code and reports -1, as does a failed popen.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandOutput run_python(const std::string& script, const std::filesystem::path& file) {
  const std::filesystem::path script_path = file.string() + ".check.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(script_path) << script;
  auto result =
      run_command("/usr/bin/python3 " + quote_arg(script_path.string()) + " " + quote_arg(file.string()) + " 2>&1");
  std::filesystem::remove(script_path);
  return result;
}

}  // namespace kestrune::testing
