/*
 * Opens paths in an external program, copies produced files into Downloads and writes charts to
 * disk. A copy first resolves its source against the given roots, then settles a name, and touches
 * the Downloads folder only after both have worked. A chart save builds a stamped name, turns the
 * data into bytes, creates a new file for them and shows its folder last. Nothing is shared
 * between calls, and failures come back as error values whose texts the outer functions wrap in
 * their own message.
 */
#include "platform/file_services.h"

#include "core/os_error.h"
#include "core/text.h"
#include "platform/attachment_store.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace kestrune::platform {

namespace fs = std::filesystem;

namespace {

// The desktop's opener returns once it has handed the path over; one that
// never returns must not hold the caller for ever.
constexpr std::chrono::seconds kOpenerTimeout{60};

// Goes by Unicode category, not ASCII, so "é", "½" and Roman numeral signs stay, while spaces,
// punctuation and currency signs do not.
bool keeps_in_file_name(UChar32 c) {
  if (c == '_' || c == '-') return true;
  if (u_isUAlphabetic(c)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Replaces whole characters, not bytes, so a multi-byte sign costs one underscore: "Q1 é/€"
// becomes "Q1_é__". An empty name stays empty.
std::string sanitize_name(std::string_view name) {
  const std::string text = utf8_lossy(name);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  std::string out;
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the whole character and sets c negative for a malformed sequence, which
    // then falls to the underscore branch.
    U8_NEXT(p, i, n, c);
    if (c >= 0 && keeps_in_file_name(c)) {
      out.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
    } else {
      out += '_';
    }
  }
  return out;
}

// Milliseconds are cut to whole seconds and shown in the local time zone. Two calls within one
// second give the same stamp, which is why save_export must still number its files.
std::string local_stamp(const Clock& clock) {
  const std::time_t t = static_cast<std::time_t>(clock.wall_ms() / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

// Gives -1 for "=" as well, so the decoder has to tell padding from a bad symbol before it relies
// on this value.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::vector<std::string> default_opener() { return {"xdg-open"}; }

Status open_path(std::string_view path, const std::vector<std::string>& opener) {
  const std::string target = trim(path);
  if (target.empty()) return Error("Path is empty");
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  platform::ProcessSpec spec;
  spec.argv = opener;
  // An absolute path starts with "/", so a file named "-x" cannot be read by the opener as an
  // option. If the path cannot be made absolute, the trimmed text is passed as it stands.
  spec.argv.push_back(ec ? target : absolute.string());
  spec.timeout = kOpenerTimeout;
  auto run = platform::run_process(spec);
  if (!run) return run.error();
  if (!run->succeeded()) return Error(fmt::format("Failed to open path: {}", target));
  return ok();
}

fs::path export_downloads_dir() {
  if (auto xdg = xdg_download_dir()) return *xdg;
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return fs::path(profile) / "Downloads";
  return home_dir() / "Downloads";
}

namespace {
// pathconf also gives -1 for a folder that does not exist yet. copy_to_downloads asks before it
// creates the folder, so a first export may run with the fallback of 255.
std::size_t name_limit(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}
}  // namespace

Result<ExportedFile> copy_to_downloads(std::string_view given, const ProducedFileRoots& roots,
                                       const fs::path& downloads, const std::optional<std::string>& wanted) {
  // Drops every leading slash: "//a/b" becomes "a/b". For text made only of slashes the search
  // finds nothing, and min turns that into the full length, leaving an empty path instead of an
  // out-of-range substr.
  const std::string path(given.substr(std::min(given.find_first_not_of('/'), given.size())));
  auto source = resolve_produced_file(path, roots);
  // An absolute path that is not a web path still names its file.
  if (!source && !given.empty() && given.front() == '/') source = resolve_produced_file(given, roots);
  if (!source) return Error(fmt::format("Source asset not found: {}", path));

  std::string name = fs::path(path).filename().string();
  // A separator or a dot name could lead out of the Downloads folder. Such a wanted name is
  // ignored without an error and the source's own name is used.
  const bool plain_wanted = wanted && !wanted->empty() && *wanted != "." && *wanted != ".." &&
                            wanted->find_first_of("/\\") == std::string::npos;
  if (plain_wanted) name = *wanted;
  if (name.empty() || utf8_lossy(name) != name) name = "exported_file";
  // A picked name may hold a newline, controls or more bytes than a name may.
  name = safe_file_name(name, name_limit(downloads));
  std::error_code ec;
  fs::create_directories(downloads, ec);  // a failure shows up in the copy
  const fs::path destination = downloads / name;
  // copy_file would follow a link at the destination and overwrite the file it points to, so the
  // link itself is removed first. symlink_status is needed because plain status would look through
  // the link.
  if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  ec.clear();
  fs::copy_file(*source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error(fmt::format("Failed to copy to Downloads: {}", ec.message()));
  return ExportedFile{std::move(name), destination};
}

// Takes the folder before the roots, the reverse of copy_to_downloads. The message shows the name
// actually used, which may differ from the one asked for.
Result<std::string> export_attachment(std::string_view path, const fs::path& downloads, const ProducedFileRoots& roots,
                                      const std::optional<std::string>& name) {
  auto exported = copy_to_downloads(path, roots, downloads, name);
  if (!exported) return Error(fmt::format("Export failed: Tool 'export_asset' failed: {}", exported.error().message()));
  return fmt::format("File exported to Downloads: {}", exported->name);
}

// Unlike export_downloads_dir, this does not try the home folder. Without a configured Downloads
// folder the result is relative and depends on the working directory.
fs::path default_charts_dir() {
  const fs::path base = platform::xdg_download_dir().value_or(fs::path("assets") / "exports");
  return base / "Kestrune" / "Charts";
}

// "Sales Q1" with "PNG" gives "Sales_Q1_", the stamp and ".png".
std::string export_file_name(std::string_view name, std::string_view extension, const Clock& clock) {
  return fmt::format("{}_{}.{}", sanitize_name(name), local_stamp(clock), ascii_lower(extension));
}

// Checks length, then symbols and padding, then decodes groups of four symbols into 24 bits.
// "TWE=" has values 19, 22 and 4, which make 0x4D6100 and so the two bytes "Ma". Empty text
// decodes to an empty string.
Result<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    // With a wrong length, a foreign symbol is the more useful thing to report: "QUJD" plus a
    // newline fails with symbol 10 at offset 4, not with length 5.
    for (size_t i = 0; i < text.size(); ++i) {
      if (base64_value(text[i]) < 0 && text[i] != '=') {
        return Error(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
      }
    }
    return Error(fmt::format("Invalid input length: {}", text.size()));
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      ++padding;
      continue;
    }
    // Once a "=" was seen, no other symbol may follow, so padding can stand only at the end of the
    // text.
    if (padding > 0 || base64_value(text[i]) < 0) {
      return Error(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
    }
  }
  if (padding > 2) return Error("Invalid padding");
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int symbols = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      group <<= 6;
      if (c != '=') {
        group |= static_cast<uint32_t>(base64_value(c));
        ++symbols;
      }
    }
    // Two symbols carry one whole byte, three carry two and four carry three.
    const int bytes = symbols - 1;
    if (symbols < 2) return Error("Invalid padding");
    // Bits past the last whole byte must be zero in canonical Base64.
    const uint32_t unused_mask = (1u << (8 * (3 - bytes))) - 1;
    // "TWF=" makes 0x4D6140. With two bytes the mask is 0xFF, the rest 0x40 is not zero, and the
    // error names symbol 70 at offset 2.
    if ((group & unused_mask) != 0) {
      const size_t last = i + static_cast<size_t>(symbols) - 1;
      return Error(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
    }
    for (int b = 0; b < bytes; ++b) out += static_cast<char>((group >> (16 - 8 * b)) & 0xFF);
  }
  return out;
}

Result<std::string> save_export(std::string_view name, std::string_view data, std::string_view extension,
                                const SaveExportOptions& options) {
  const fs::path dir = options.charts_dir.value_or(default_charts_dir());
  std::error_code ec;
  if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);  // a failure shows up in the write
  const std::string first_name = export_file_name(name, extension, options.clock);

  std::string bytes;
  if (ascii_lower(extension) == "svg") {
    bytes.assign(data);
  } else {
    // Base64 holds no comma, so the text after the last one is the payload of a data URL, and text
    // without a comma is taken whole. Decoding comes before the file is opened, so bad data
    // creates no file.
    const size_t comma = data.rfind(',');
    const std::string_view payload = trim_view(comma == std::string_view::npos ? data : data.substr(comma + 1));
    auto decoded = decode_base64_strict(payload);
    if (!decoded) return Error(fmt::format("Base64 decode error: {}", decoded.error().message()));
    bytes = std::move(*decoded);
  }

  // Two saves in the same second must not overwrite each other: the second
  // gets "_2", the next "_3", and so on. O_EXCL makes the choice race-free.
  std::string file_name = first_name;
  int fd = -1;
  const size_t dot = first_name.rfind('.');
  // Ends with an open file, with an error other than "exists", or once the numbers up to 10000 are
  // used up; in that last case errno still holds EEXIST for the return below.
  for (int n = 2;; ++n) {
    fd = ::open((dir / file_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST || n > 10000) break;
    // Built from first_name each time, so numbers do not pile up: "a.png", "a_2.png", "a_3.png".
    file_name = first_name.substr(0, dot) + "_" + std::to_string(n) + first_name.substr(dot);
  }
  if (fd < 0) return os_error(errno);
  size_t written = 0;
  while (written < bytes.size()) {
    // write may take only part of the bytes, so the next round goes on from where it stopped.
    const ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Saved at once because close and remove can change errno. A write of zero bytes may leave
      // it 0, and EIO then stands in.
      const int err = errno;
      ::close(fd);
      std::filesystem::remove(dir / file_name, ec);  // no half-written export is left behind
      return os_error(err ? err : EIO);
    }
    written += static_cast<size_t>(w);
  }
  // Some file systems report a failed write only on close, so its result decides the save too.
  if (::close(fd) != 0) return os_error(errno);

  if (options.show_folder) {
    options.show_folder(dir);
  } else {
    auto argv = default_opener();
    argv.push_back(dir.string());
    (void)platform::spawn_detached(argv);  // the file is written; showing it is a courtesy
  }
  return file_name;
}

}  // namespace kestrune::platform
