#include "platform/window_lock.h"

#include "core/os_error.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>

namespace kestrune::platform {

namespace {

std::optional<long> read_pid(int fd) {
  char buf[32];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return std::nullopt;
  const std::string_view text(buf, static_cast<size_t>(n));
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;  // still being written
  long pid = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, pid);
  if (ec != std::errc() || ptr != text.data() + end || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::filesystem::path window_lock_path(const std::filesystem::path& database_file) {
  return database_file.string() + ".window-lock";
}

Result<WindowLockOutcome> hold_window_lock(const std::filesystem::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error(fmt::format("cannot open {}: {}", lock_file.string(), os_error(errno).message()));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return Error(fmt::format("cannot lock {}: {}", lock_file.string(), os_error(err).message()));
    }
    // The holder writes its id just after it takes the lock: give it a moment.
    WindowLockOutcome other;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!(other.other_pid = read_pid(fd)) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    return other;
  }
  const std::string line = fmt::format("{}\n", ::getpid());
  // The id is for the second window's message only: a failed write still holds the lock.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, line.data(), line.size(), 0);
  return WindowLockOutcome{true, std::nullopt};  // fd stays open: the lock lives with the process
}

}  // namespace kestrune::platform
