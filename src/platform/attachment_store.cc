/*
 * Turns names from outside into file names a folder can hold, and keeps the files behind them in
 * one folder. A name passes through reduce, is cut by safe_file_name, and gets its prefix in
 * stored_name within the limit that name_limit finds. Both write and copy_in create the folder
 * before they build the name, so the limit can come from the folder itself. They return a path
 * relative to the base folder, and remove resolves such paths again.
 */
#include "platform/attachment_store.h"

#include "core/unicode_text.h"
#include "platform/produced_files.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxExtensionBytes = 16;

bool safe_ascii(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == ' ';
}

// The characters of `name` that may stay, others as "_".
std::string reduce(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) {
    const auto c = static_cast<unsigned char>(name[pos]);
    if (c < 0x80) {
      out += safe_ascii(c) ? static_cast<char>(c) : '_';
      ++pos;
      continue;
    }
    const size_t start = pos;
    // next_code_point moves pos past the character, which is what advances the loop here. U+FFFD
    // marks undecodable bytes, so a real U+FFFD in a name becomes an underscore as well.
    const char32_t cp = next_code_point(name, pos);
    if (cp != 0xFFFD && is_word_char(cp)) {
      out.append(name.substr(start, pos - start));
    } else {
      out += '_';
    }
  }
  // No leading or trailing spaces, no hidden file.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t lead = 0;
  while (lead < out.size() && out[lead] == ' ') ++lead;
  out.erase(0, lead);
  // Also catches an empty string, so front() below has a character to look at. Spaces went first:
  // " .. " is ".." by now and becomes "file".
  if (out.find_first_not_of('.') == std::string::npos) return "file";
  if (out.front() == '.') out.front() = '_';
  return out;
}

Error store_error(std::string_view name, int err) {
  return Error(fmt::format("Could not store {}: {}", name, std::strerror(err)));
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

// With max_bytes 10, "quarterly.pdf" (13 bytes) keeps ".pdf" and has its stem cut to 6 bytes,
// giving "quarte.pdf". An extension that is over 16 bytes with its dot, or would leave no room for
// a stem, is cut like the rest of the name.
std::string safe_file_name(std::string_view name, std::size_t max_bytes) {
  std::string safe = reduce(name);
  if (safe.size() <= max_bytes) return safe;
  std::string_view stem = safe;
  std::string_view extension;
  if (const auto dot = safe.rfind('.');
      dot != std::string::npos && dot > 0 && safe.size() - dot <= kMaxExtensionBytes && safe.size() - dot < max_bytes) {
    stem = std::string_view(safe).substr(0, dot);
    extension = std::string_view(safe).substr(dot);
  }
  const std::string_view cut = utf8_prefix(stem, max_bytes - extension.size());
  return std::string(cut) + std::string(extension);
}

AttachmentStore::AttachmentStore(fs::path base_dir) : base_dir_(std::move(base_dir)) {}

// Before the first write the folder may not exist and pathconf fails, so the base folder is asked
// next; 255 serves when neither gives a limit.
std::size_t AttachmentStore::name_limit() const {
  for (const fs::path& p : {root(), base_dir_}) {
    errno = 0;
    const long limit = ::pathconf(p.c_str(), _PC_NAME_MAX);
    if (limit > 0) return static_cast<std::size_t>(limit);
  }
  return 255;
}

std::string AttachmentStore::stored_name(std::string_view prefix, std::string_view name) const {
  const std::string head = fmt::format("{}-", prefix);
  const std::size_t limit = name_limit();
  // A prefix alone over the limit is a caller's fault; the write names it.
  if (head.size() >= limit) return head + "file";
  return head + safe_file_name(name, limit - head.size());
}

Result<std::string> AttachmentStore::write(std::string_view prefix, std::string_view name,
                                           std::string_view bytes) const {
  std::error_code ec;
  fs::create_directories(root(), ec);
  if (ec) return store_error(name, ec.value());
  const std::string file = stored_name(prefix, name);
  const fs::path path = root() / file;
  // Never through a symlink planted in the folder.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return store_error(name, errno);
  int err = write_all(fd, bytes);
  // close can report a write error that came late; an earlier error from write_all is kept
  // instead.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());  // nothing half stored
    return store_error(name, err);
  }
  return (fs::path(kAttachmentFolder) / file).string();
}

Result<std::string> AttachmentStore::copy_in(std::string_view prefix, const fs::path& from,
                                             std::string_view name) const {
  std::error_code ec;
  fs::create_directories(root(), ec);
  if (ec) return store_error(name, ec.value());
  const std::string file = stored_name(prefix, name);
  const fs::path destination = root() / file;
  const std::string relative = (fs::path(kAttachmentFolder) / file).string();
  if (fs::equivalent(from, destination, ec) && !ec) return relative;
  // copy_file would follow a link here and overwrite the file it points to, so the link itself
  // goes first.
  if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  ec.clear();
  fs::copy_file(from, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(destination, ec);
    return store_error(name, ec.value());
  }
  return relative;
}

void AttachmentStore::remove(const std::vector<std::string>& paths) const {
  std::error_code ec;
  // Both sides are resolved before they are compared, so ".." or a link leading out of the folder
  // fails is_within. With no folder there is nothing to remove.
  const fs::path folder = fs::canonical(root(), ec);
  if (ec) return;
  for (const auto& p : paths) {
    fs::path candidate(p);
    if (candidate.is_relative()) candidate = base_dir_ / candidate;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !is_within(real, folder) || !fs::is_regular_file(real, ec)) continue;
    fs::remove(real, ec);  // a file in use or already gone is not an error here
  }
}

}  // namespace kestrune::platform
