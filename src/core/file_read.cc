/*
 * Reads files through POSIX descriptors in chunks of up to 64 KiB; the whole-file and UTF-8
 * readers both build on the prefix reader.
 */
#include "core/file_read.h"

#include "core/os_error.h"
#include "core/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace kestrune {

namespace {

// Owns the descriptor and closes it on every return path; copying is disabled because two owners
// would close it twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_file_prefix(const std::filesystem::path& path, size_t max_bytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is tried again.
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return out;
    // Cannot wrap, since the loop continues only while out is shorter than max_bytes. With a limit
    // of 100000, a full first chunk leaves room for 34464 bytes.
    const size_t room = max_bytes - out.size();
    if (static_cast<size_t>(n) >= room) {
      out.append(chunk, room);
      return out;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  return read_file_prefix(path, std::numeric_limits<size_t>::max());
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  // Text that the lossy conversion changes was not valid UTF-8.
  if (!text || utf8_lossy(*text) != *text) return std::nullopt;
  return std::move(*text);
}

}  // namespace kestrune
