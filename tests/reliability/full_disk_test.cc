// A disk that fills up while a reply is stored: the reply's store fails with
// the reason, the run is not left "running" for good, and the next start
// names the failed close rather than calling the run interrupted. The disk is
// a small tmpfs in a private mount namespace (unshare -m, as root); where that
// cannot be set up the test is skipped.
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace kestrune {
namespace {

struct Ran {
  int status = -1;
  std::map<std::string, std::string> lines;
  std::string raw;
};

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Mounts the tmpfs on `dir` in a new mount namespace and runs both phases in it.
Ran run_in_small_disk(const std::string& dir, const std::string& owners) {
  const std::string child = KESTRUNE_FULL_DISK_CHILD;
  const std::string script = "mount -t tmpfs -o size=16m kestrune-full-disk " + quoted(dir) + " || exit 77; " +
                             quoted(child) + " query " + quoted(dir) + " " + quoted(owners) + " && " + quoted(child) +
                             " restart " + quoted(dir) + " " + quoted(owners);
  const std::string command = "unshare -m --propagation private sh -c " + quoted(script) + " 2>&1";
  Ran ran;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return ran;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) ran.raw.append(buf, n);
  const int status = ::pclose(p);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(ran.raw);
  std::string line;
  // The restart's lines come last and replace the query's.
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (ran.lines.count(key) && (key == "run_status" || key == "run_error")) ran.lines["first_" + key] = ran.lines[key];
    ran.lines[key] = value;
  }
  return ran;
}

TEST(FullDisk, AnUnstoredReplyIsNamedAndItsRunClosedWithTheReason) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "disk");
  const Ran ran = run_in_small_disk((dir / "disk").string(), (dir / "runs").string());
  if (ran.status == 77 || ran.status == 127 || ran.raw.find("unshare:") != std::string::npos) {
    GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << ran.raw;
  }
  ASSERT_EQ(ran.status, 0) << ran.raw;
  EXPECT_GE(std::stoul(ran.lines.at("reply_bytes")), size_t{2} << 20) << ran.raw;  // the whole reply came back
  EXPECT_EQ(ran.lines.at("reply_stored"), "database or disk is full") << ran.raw;
  // The close (with its 2 MB answer) could not be written either: never
  // "completed"; at most closed by the retry with the reason...
  EXPECT_NE(ran.lines.at("first_run_status"), "completed") << ran.raw;
  // ...and after the next start it is closed with what happened, not as interrupted.
  EXPECT_EQ(ran.lines.at("run_status"), "failed") << ran.raw;
  EXPECT_EQ(ran.lines.at("run_error"), "The run's result could not be stored: database or disk is full.") << ran.raw;
}

}  // namespace
}  // namespace kestrune
