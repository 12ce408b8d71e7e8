/*
 * Runs child programs through posix_spawnp, either captured or detached. run_process and
 * spawn_detached each fill a SpawnSetup with signal, group and descriptor settings and pass it to
 * spawn, which turns the argument and environment strings into the null-ended arrays the call
 * needs. run_process then loops over poll and a non-blocking waitpid, copying pipe data into the
 * result until the child has ended and its streams are closed or the drain grace has passed. A
 * cancel or time-out leaves the loop early, and the group is killed before the child is reaped.
 */
#include "platform/process.h"

#include "core/os_error.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace kestrune::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long output is still read after the child itself has ended, for
// grandchildren that keep the pipes open.
constexpr std::chrono::milliseconds kDrainGrace{250};
// Upper bound of one wait, so that the cancel flag is seen promptly.
constexpr int kSliceMs = 50;

// Move-only owner of one descriptor, closed on destruction; -1 stands for none, so a failed open
// can be wrapped and tested like an empty one.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    // release() empties the source before reset() looks at fd_, so moving an Fd onto itself keeps
    // the descriptor open.
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Read end first, write end second. O_CLOEXEC keeps these descriptors out of executed programs;
// the child keeps just the copies that dup2 places on 1 and 2, as those do not inherit the flag.
Result<std::pair<Fd, Fd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return std::pair(Fd(fds[0]), Fd(fds[1]));
}

// The inherited environment with the ProcessSpec variables put in place.
std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // An entry without "=" gives npos, so the whole entry counts as its name.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : extra) replaced = replaced || k == name;
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow from `texts`, which must outlive the result and stay unchanged while it is
// used. The closing null is how exec finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Holds the two posix_spawn objects from init to destroy; a copy would destroy them twice, hence
// the deleted copy constructor.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;

  // Default signal dispositions and an empty mask: the parent's ignored
  // SIGPIPE or blocked signals must not leak into the child.
  void clean_signals() {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    add_flags(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  // A group of its own, so that a time-out can kill everything it started.
  void own_group() {
    // Group 0 means the child's own pid becomes the group id, which is why run_process can hand
    // that pid to killpg.
    posix_spawnattr_setpgroup(&attr_, 0);
    add_flags(POSIX_SPAWN_SETPGROUP);
  }
  void own_session() { add_flags(POSIX_SPAWN_SETSID); }

  void add_flags(int flags) {
    // setflags replaces the whole set, so the current flags are read first and merged; otherwise
    // own_group would undo clean_signals.
    short current = 0;
    posix_spawnattr_getflags(&attr_, &current);
    posix_spawnattr_setflags(&attr_, static_cast<short>(current | flags));
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// `argv` is copied and `env` taken by value because the C arrays need writable strings that live
// through the call. An empty program name is reported as ENOENT without spawning.
Result<pid_t> spawn(const std::vector<std::string>& argv, SpawnSetup& setup, std::vector<std::string> env) {
  if (argv.empty() || argv.front().empty()) return os_error(ENOENT);
  std::vector<std::string> args = argv;
  auto c_args = c_strings(args);
  auto c_env = c_strings(env);
  // A failed exec inside posix_spawn must not flush our buffers twice.
  std::fflush(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so rc is used and not errno.
  const int rc = ::posix_spawnp(&pid, args.front().c_str(), setup.actions(), setup.attr(), c_args.data(), c_env.data());
  if (rc != 0) return os_error(rc);
  return pid;
}

// A descriptor that becomes readable when the process ends, letting poll wake at once. Where it is
// unavailable the result is -1, and run_process relies on its timed waitpid checks.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// One captured output: the pipe's read end and where its bytes go. `buffer` and `truncated` point
// into the caller's ProcessResult, which must stay in place while the stream is read.
struct Stream {
  Fd fd;
  std::string* buffer;
  size_t cap;
  bool* truncated;
};

// Reads what is there; closes the stream at end of file.
void read_available(Stream& s) {
  char chunk[65536];
  const ssize_t n = ::read(s.fd.get(), chunk, sizeof chunk);
  if (n < 0) {
    // Nothing to read for now: the stream stays open for the next round. Other errors close it
    // like end of file.
    if (errno == EINTR || errno == EAGAIN) return;
    s.fd.reset();
    return;
  }
  if (n == 0) {
    s.fd.reset();
    return;
  }
  // With a cap of 10, 8 bytes stored and 5 read, room is 2: two bytes are kept, three dropped and
  // the stream marked truncated. Later reads find room 0 but still empty the pipe.
  const size_t room = s.cap > s.buffer->size() ? s.cap - s.buffer->size() : 0;
  const size_t keep = std::min(room, static_cast<size_t>(n));
  s.buffer->append(chunk, keep);
  if (keep < static_cast<size_t>(n)) *s.truncated = true;
}

void record_status(int status, ProcessResult& r) {
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.term_signal = WTERMSIG(status);
  }
}

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<ProcessResult> run_process(const ProcessSpec& spec) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return out_pipe.error();
  auto err_pipe = make_pipe();
  if (!err_pipe) return err_pipe.error();

  SpawnSetup setup;
  setup.clean_signals();
  setup.own_group();
  // Actions run in the child in the order added, before the exec, so a relative program path
  // containing "/" is looked up from spec.cwd.
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(setup.actions(), out_pipe->second.get(), 1);
  posix_spawn_file_actions_adddup2(setup.actions(), err_pipe->second.get(), 2);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(setup.actions(), spec.cwd.c_str());

  auto pid = spawn(spec.argv, setup, build_environment(spec.env));
  if (!pid) return pid.error();
  const auto started = Clock::now();
  // The parent must give up its write ends; while they are open, the reads would never see end of
  // file.
  out_pipe->second.reset();
  err_pipe->second.reset();

  ProcessResult result;
  Stream streams[2] = {
      {std::move(out_pipe->first), &result.stdout_bytes, spec.max_stdout_bytes, &result.stdout_truncated},
      {std::move(err_pipe->first), &result.stderr_bytes, spec.max_stderr_bytes, &result.stderr_truncated},
  };
  Fd pidfd(open_pidfd(*pid));

  bool exited = false;
  int status = 0;
  Clock::time_point exited_at{};
  bool kill_group = false;
  for (;;) {
    const auto now = Clock::now();
    // Cancel is checked before the time limit, so when both apply only `cancelled` is set. Both
    // checks also run during the drain after the child's exit.
    if (spec.cancel && spec.cancel->load()) {
      result.cancelled = kill_group = true;
      break;
    }
    if (spec.timeout && now - started >= *spec.timeout) {
      result.timed_out = kill_group = true;
      break;
    }
    const bool streams_open = streams[0].fd || streams[1].fd;
    // After the exit, reading goes on until both pipes close or kDrainGrace has passed, so a
    // grandchild holding a pipe delays the return by about 250 ms at most.
    if (exited && (!streams_open || now - exited_at >= kDrainGrace)) break;

    int wait_ms = kSliceMs;
    if (spec.timeout) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*spec.timeout - (now - started));
      // The cast drops fractions, so one is added: 0.4 ms left becomes a 1 ms wait instead of a
      // busy loop of zero waits, and 20.7 ms becomes 21. Longer remainders are cut to kSliceMs.
      wait_ms = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, kSliceMs));
    }
    pollfd fds[3];
    Stream* owners[3] = {};
    nfds_t n = 0;
    for (auto& s : streams) {
      if (!s.fd) continue;
      fds[n] = {s.fd.get(), POLLIN, 0};
      owners[n++] = &s;
    }
    // Its owner stays null, as this entry only wakes poll. It is left out once the child has
    // ended, because it would stay ready and make each poll return immediately.
    if (!exited && pidfd) fds[n++] = {pidfd.get(), POLLIN, 0};
    if (n == 0) {
      // No pidfd and nothing to read: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 5)));
    } else if (::poll(fds, n, wait_ms) > 0) {
      for (nfds_t i = 0; i < n; ++i) {
        // A closed write end may show up as POLLHUP without POLLIN; the read then returns 0 and
        // closes the stream.
        if (owners[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) read_available(*owners[i]);
      }
    }
    if (!exited) {
      const pid_t r = ::waitpid(*pid, &status, WNOHANG);
      if (r == *pid) {
        exited = true;
        exited_at = Clock::now();
      }
    }
  }

  if (kill_group) ::killpg(*pid, SIGKILL);
  // After a kill this waits for the child to be gone, so no zombie stays and the status is the
  // real one.
  if (!exited) status = wait_blocking(*pid);
  record_status(status, result);
  return result;
}

Status spawn_detached(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  setup.clean_signals();
  // A new session detaches the child from the caller's terminal, and with it from that terminal's
  // hang-up and interrupt signals.
  setup.own_session();
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  auto pid = spawn(argv, setup, build_environment({}));
  if (!pid) return pid.error();
  // Reaps the child so that it leaves no zombie; nobody waits for its status.
  std::thread([p = *pid] { (void)wait_blocking(p); }).detach();
  return ok();
}

}  // namespace kestrune::platform
