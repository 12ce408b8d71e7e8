// Which process owns which engine runs, in a form that outlives a crash. Each
// process that answers queries holds one owner file in a private folder, under
// an exclusive advisory lock for as long as it lives, and appends the id of
// every run it opens before the run's row is written. The kernel drops the
// lock when the process ends in any way (kill -9 included), so at the next
// start a file that can be locked names runs whose process is gone, and a
// file that cannot be locked belongs to a live process.
#pragma once

#include "core/error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::platform {

class RunOwnerFile {
 public:
  // Creates this process's file in `dir` (created private when missing) and
  // locks it. It is locked before it gets its final name, so no other process
  // ever sees it unlocked.
  static Result<std::shared_ptr<RunOwnerFile>> claim(const std::filesystem::path& dir);
  ~RunOwnerFile();
  RunOwnerFile(const RunOwnerFile&) = delete;
  RunOwnerFile& operator=(const RunOwnerFile&) = delete;

  // Appends a run id (the next start reads the list of a process that ended).
  Status add(int64_t run_id);
  // Notes that the run's closing write failed, and why, so that the next
  // start does not take it for an interrupted run.
  Status add_unstored(int64_t run_id, std::string_view reason);
  const std::filesystem::path& path() const { return path_; }

 private:
  RunOwnerFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Status append(int64_t run_id, const std::string& line);
  int fd_;
  std::filesystem::path path_;
  std::mutex mu_;
};

// The owner files of `dir` other than `own`.
struct OwnerScan {
  std::vector<int64_t> abandoned_runs;                         // listed in the files of ended processes
  std::vector<std::pair<int64_t, std::string>> unstored_runs;  // of those, closes that failed, with the reason
  std::vector<std::filesystem::path> ended_files;              // those files: remove them once the runs are closed
  bool live_owner = false;                                     // some other process holds its file
};
OwnerScan scan_run_owners(const std::filesystem::path& dir, const std::filesystem::path& own);

// The owner file of this process, once start-up has claimed one; the engine
// records its runs there. Unset (tests, tools): runs are not recorded.
void set_process_run_owner(std::shared_ptr<RunOwnerFile> owner);
std::shared_ptr<RunOwnerFile> process_run_owner();

}  // namespace kestrune::platform
