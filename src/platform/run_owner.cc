/*
 * Keeps a list of run ids for each process in a file that stays locked while the process lives.
 * claim creates and locks the file, add and add_unstored append lines, and scan_run_owners later
 * tries each file's lock: a refused lock means a live owner, a granted one means the owner ended
 * and its ids can be collected. The kernel drops the lock when the process dies, so a crash needs
 * no clean-up. One owner per process can be shared through the mutex-guarded slot.
 */
#include "platform/run_owner.h"

#include "core/os_error.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <string>

namespace kestrune::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnerExtension = ".owner";

std::mutex& process_owner_mutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<RunOwnerFile>& process_owner_slot() {
  static std::shared_ptr<RunOwnerFile> owner;
  return owner;
}

// Reads to end of file; an error other than EINTR ends the loop and returns what was read so far.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// One id per line, or an id, a space and the reason its close failed; a
// line cut by a crash mid-write is not read.
void append_ids(std::string_view text, OwnerScan& scan) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(0, end);
    int64_t id = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // "42" is an abandoned run. "42 disk full" stops the number at the blank and becomes an
    // unstored run with the reason "disk full". A line that fits neither form is skipped.
    if (ec == std::errc() && ptr == line.data() + line.size()) {
      scan.abandoned_runs.push_back(id);
    } else if (ec == std::errc() && *ptr == ' ') {
      scan.unstored_runs.emplace_back(id, std::string(line.substr(static_cast<size_t>(ptr - line.data()) + 1)));
    }
    text.remove_prefix(end + 1);
  }
}

}  // namespace

Result<std::shared_ptr<RunOwnerFile>> RunOwnerFile::claim(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error(fmt::format("cannot create the run owner folder {}: {}", dir.string(), ec.message()));
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  std::random_device random;
  const std::string name = fmt::format("{}-{:08x}{:08x}{}", ::getpid(), random(), random(), kOwnerExtension);
  // The leading dot and the ".new" ending both make scan_run_owners pass over the file until it is
  // locked.
  const fs::path working = dir / ("." + name + ".new");
  const fs::path path = dir / name;
  // O_CLOEXEC matters for the lock too: a child that inherited the descriptor would keep it held
  // after this process ended.
  const int fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Error(fmt::format("cannot create {}: {}", working.string(), os_error(errno).message()));
  // Lock first, rename second. The other way round, a scan could find the file unlocked and take
  // its live owner for ended.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(working.c_str(), path.c_str()) != 0) {
    // Saved at once, since close and unlink may overwrite errno.
    const int err = errno;
    ::close(fd);
    ::unlink(working.c_str());
    return Error(fmt::format("cannot claim {}: {}", path.string(), os_error(err).message()));
  }
  return std::shared_ptr<RunOwnerFile>(new RunOwnerFile(fd, path));
}

RunOwnerFile::~RunOwnerFile() {
  // The file stays: the next start reads it as the list of a process that ended.
  ::close(fd_);
}

Status RunOwnerFile::add(int64_t run_id) { return append(run_id, fmt::format("{}\n", run_id)); }

Status RunOwnerFile::add_unstored(int64_t run_id, std::string_view reason) {
  std::string one_line(reason);
  for (char& c : one_line) {
    // A line break inside the reason would end the record early, and the rest would be read as a
    // line of its own.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return append(run_id, fmt::format("{} {}\n", run_id, one_line));
}

Status RunOwnerFile::append(int64_t run_id, const std::string& line) {
  // Held over the whole loop, so a line written in several pieces is not mixed with one from
  // another thread.
  std::lock_guard lock(mu_);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(fmt::format("cannot record run {} in {}: {}", run_id, path_.string(), os_error(errno).message()));
    }
    done += static_cast<size_t>(n);
  }
  // No sync: a killed process's writes are in the page cache for the next
  // start to read, and after a power loss no process is live, so every
  // running row is closed without the list.
  return ok();
}

OwnerScan scan_run_owners(const fs::path& dir, const fs::path& own) {
  OwnerScan scan;
  std::error_code ec;
  // A missing folder sets ec and the loop has no rounds, giving an empty scan.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    // `own` is compared as written. A lock attempt through a second open would be refused by this
    // process's own lock and reported as a live owner.
    if (name.starts_with('.') || !name.ends_with(kOwnerExtension) || path == own) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // removed meanwhile by another start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      scan.live_owner = true;
    } else {
      append_ids(read_all(fd), scan);
      // Files are only listed here, not deleted; closing the descriptor below gives the lock back.
      scan.ended_files.push_back(path);
    }
    ::close(fd);
  }
  return scan;
}

void set_process_run_owner(std::shared_ptr<RunOwnerFile> owner) {
  std::lock_guard lock(process_owner_mutex());
  process_owner_slot() = std::move(owner);
}

std::shared_ptr<RunOwnerFile> process_run_owner() {
  std::lock_guard lock(process_owner_mutex());
  // Returns a shared copy, so the file stays open and locked for the caller even if the slot is
  // replaced meanwhile.
  return process_owner_slot();
}

}  // namespace kestrune::platform
