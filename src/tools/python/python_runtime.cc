#include "tools/python/python_runtime.h"

#include "core/file_read.h"
#include "core/os_error.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/python_env.h"
#include "tools/python/substitute_modules.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrune::tools {

namespace fs = std::filesystem;

namespace {

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  DirFd(DirFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~DirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens (creating with mode 0700) a folder that must be a real directory owned
// by us; a wider mode is narrowed. `at` is the parent's fd or AT_FDCWD.
Result<DirFd> open_private_dir(int at, const char* path) {
  if (::mkdirat(at, path, 0700) != 0 && errno != EEXIST) return os_error(errno);
  const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  DirFd dir(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (st.st_uid != ::geteuid()) return Error(fmt::format("runtime folder {} is not owned by the current user", path));
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) return os_error(errno);
  return dir;
}

// True when `name` is already a private regular file of ours holding exactly
// `data`: every start stages the same files, and rewriting them costs the
// short commands more than their work.
bool holds_already(const DirFd& dir, const std::string& name, std::string_view data) {
  const int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  DirFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600 ||
      static_cast<size_t>(st.st_size) != data.size()) {
    return false;
  }
  std::string bytes(data.size(), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return bytes == data;
}

// Writes a whole file under a temporary name and renames it into place, so a
// link or a half-written file at the name is replaced, never followed. A file
// that already holds the bytes is left alone.
Status write_file_at(const DirFd& dir, const std::string& name, std::string_view data) {
  if (holds_already(dir, name, data)) return ok();
  const std::string tmp = fmt::format(".{}.staging-{}", name, ::getpid());
  ::unlinkat(dir.get(), tmp.c_str(), 0);
  const int fd = ::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  int failure = 0;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::renameat(dir.get(), tmp.c_str(), dir.get(), name.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlinkat(dir.get(), tmp.c_str(), 0);
    return os_error(failure);
  }
  return ok();
}

// One path component that cannot leave the folder or hide in it.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string read_script(const std::string& script_path) {
  const fs::path p = platform::resolve_script_path(script_path);
  // A file that is missing, unreadable or not UTF-8 text gives no source.
  return read_utf8_file(p).value_or(std::string());
}

void report_skipped(const std::string& name) {
  print_line(fmt::format("⚠️  Skipping runtime staging for '{}' because no Python source was available.\n", name));
}

}  // namespace

std::string_view script_suffix(std::string_view tool_name) {
  return tool_name.find('.') != std::string_view::npos ? "" : ".py";
}

Result<std::string> stage_python_tools(const std::vector<backend::ToolRecord>& tools, const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  auto root = open_private_dir(AT_FDCWD, dir.c_str());
  if (!root) return root.error();
  if (auto st = write_file_at(*root, "requests.py", requests_module_source()); !st) return st.error();
  auto bs4 = open_private_dir(root->get(), "bs4");
  if (!bs4) return bs4.error();
  if (auto st = write_file_at(*bs4, "__init__.py", bs4_module_source()); !st) return st.error();

  for (const auto& tool : tools) {
    if (tool.language != "python") continue;
    const std::string file_name = tool.name + std::string(script_suffix(tool.name));
    if (!is_plain_file_name(tool.name)) {
      print_line(fmt::format("⚠️  Failed to stage tool '{}' to runtime: {}\n", tool.name,
                             "the tool name is not a plain file name"));
      continue;
    }
    std::string source;
    if (!trim_unicode_view(tool.code).empty()) {
      source = tool.code;
    } else if (!tool.script_path) {
      report_skipped(tool.name);
      continue;
    } else {
      source = read_script(*tool.script_path);
    }
    if (source.empty()) {
      report_skipped(tool.name);
      continue;
    }
    if (auto st = write_file_at(*root, file_name, source); !st) {
      print_line(fmt::format("⚠️  Failed to stage tool '{}' to runtime: {}\n", tool.name, st.error().message()));
    }
  }
  return utf8_lossy(dir.string());
}

Result<std::string> stage_python_runtime(db::Connection& conn) {
  auto tools = backend::list_tools(conn);
  return stage_python_tools(tools ? *tools : std::vector<backend::ToolRecord>{}, platform::runtime_dir_path());
}

Result<std::string> stage_python_runtime(const db::Database& db) {
  auto tools = db.call([](db::Connection& c) { return backend::list_tools(c); });
  return stage_python_tools(tools ? *tools : std::vector<backend::ToolRecord>{}, platform::runtime_dir_path());
}

}  // namespace kestrune::tools
