// Runs the built program as a new user would, in a folder of its own: the
// folder is the working directory, and the runtime and cache folders live in
// it too, so that nothing is shared with the machine's user.
#pragma once

#include "fixtures/temp_dir.h"
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
  bool timed_out = false;
};

inline ProgramRun run_program_in(const std::filesystem::path& dir, const std::string& program,
                                 const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.argv = {program};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir;
  spec.timeout = std::chrono::seconds(120);
  spec.env = {{"XDG_RUNTIME_DIR", (dir / "xdg").string()}, {"XDG_CACHE_HOME", (dir / "cache").string()}};
  std::filesystem::create_directories(dir / "xdg");
  std::filesystem::permissions(dir / "xdg", std::filesystem::perms::owner_all);
  auto r = platform::run_process(spec);
  if (!r) return {"", r.error().to_string(), -1, false};
  return {r->stdout_bytes, r->stderr_bytes, r->exit_code.value_or(-1), r->timed_out};
}

}  // namespace kestrune::testing
