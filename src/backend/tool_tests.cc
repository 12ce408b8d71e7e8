/*
 * Runs a tool's Python code once as a child process and keeps the saved test cases in the
 * database. A run writes the code to a scratch file, starts the interpreter on it with the input's
 * words as arguments, waits, and turns the outcome into a report or an error. The scratch file's
 * guard lives as long as the run, so each way out removes the file. Running stores nothing: the
 * caller passes the outcome to record_tool_test_result itself.
 */
#include "backend/tool_tests.h"

#include "core/os_error.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/process.h"
#include "platform/python_env.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace kestrune::backend {

namespace fs = std::filesystem;

namespace {

// A fresh file in the temp folder, created exclusively, removed with the guard.
class ScratchFile {
 public:
  // Tries up to 64 random names and leaves the choice to the file system: O_EXCL makes the open
  // fail when the name exists, even as a symbolic link, so no existing file is overwritten. Only
  // that clash leads to another try; any other error ends the search at once. Mode 0600 keeps
  // other users out, and O_CLOEXEC closes the descriptor in a program the process starts.
  static Result<ScratchFile> create() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) return Error(ec.message());
    if (dir.is_relative()) dir = fs::absolute(dir, ec);
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937_64 rng(rd());
    // The bounds are inclusive and sizeof counts the closing NUL: 63 bytes minus 2 gives 61, the
    // index of the last character.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::string name = ".tmp";
      for (int i = 0; i < 6; ++i) name += kAlphabet[pick(rng)];
      fs::path p = dir / name;
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) return ScratchFile(std::move(p), fd);
      if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
  }
  // The source's descriptor becomes -1, so its destructor does not close the file the new object
  // now owns.
  ScratchFile(ScratchFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}
  ~ScratchFile() {
    close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Works once per file, because success closes the descriptor. A write may take only part of the
  // data: if 4096 of 10000 bytes go out, the loop goes on with the other 5904. The close is
  // checked as well, since some file systems report a failed write only then.
  Status write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return close() ? ok() : Status(os_error(errno));
  }
  const fs::path& path() const { return path_; }

 private:
  ScratchFile(fs::path p, int fd) : path_(std::move(p)), fd_(fd) {}
  bool close() {
    if (fd_ < 0) return true;
    // The member is cleared before the call, so a close that fails is not tried again by the
    // destructor on a number that may have been reused.
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0;
  }
  fs::path path_;
  int fd_ = -1;
};

}  // namespace

ToolTestCaseRecord read_tool_test_case(RowDecoder& r) {
  return ToolTestCaseRecord{
      .id = r.i64("id"),
      .tool_id = r.i64("tool_id"),
      .name = r.text("name"),
      .input = r.text("input"),
      .expected_substring = r.opt_text("expected_substring"),
      .last_status = r.opt_text("last_status"),
      .last_output = r.opt_text("last_output"),
      .last_run_at = r.opt_text("last_run_at"),
      .created_at = r.text("created_at"),
      .updated_at = r.text("updated_at"),
  };
}

uint64_t parse_tool_test_timeout(const char* value) {
  if (!value) return kDefaultToolTestTimeoutMs;
  std::string_view v(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return kDefaultToolTestTimeoutMs;
  uint64_t out = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return kDefaultToolTestTimeoutMs;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far, a
    // next digit of 5 gives exactly UINT64_MAX and passes, while 6 lowers the limit to
    // 1844674407370955160 and yields the default.
    if (out > (UINT64_MAX - digit) / 10) return kDefaultToolTestTimeoutMs;
    out = out * 10 + digit;
  }
  return out;
}

std::string compose_tool_test_report(std::string_view out, std::string_view err) {
  std::string report = utf8_lossy(out);
  if (!err.empty()) {
    // The break is added even when the output already ends in one, so "hi\n" is followed by an
    // empty line before the heading.
    if (!report.empty()) report += '\n';
    report += "--- Error Output ---\n";
    report += utf8_lossy(err);
  }
  if (report.empty()) report = "Executed with no output.";
  return report;
}

Result<std::string> run_tool_test(std::string_view language, std::string_view code,
                                  const std::optional<std::string>& input, const std::atomic<bool>* cancel) {
  // Case and surrounding blanks do not matter, so " Python " runs. The note for other languages is
  // a successful result, not an error, so a caller cannot take success as proof that code ran.
  if (ascii_lower(trim(language)) != "python") {
    return fmt::format(
        "Native tool logic for language '{}' is registered. Use the built-in runtime path to exercise real native "
        "tools.",
        language);
  }
  auto script = ScratchFile::create();
  if (!script) return script.error();
  if (auto st = script->write_all(code); !st) return st.error();
  auto python = platform::python_unavailable_error();
  if (!python) return python.error();

  platform::ProcessSpec spec;
  spec.argv = std::move(*python);
  spec.argv.push_back(script->path().string());
  // Each word becomes an argument after the script path: "--count 5" arrives as two arguments.
  // Without input the script gets none.
  if (input) {
    for (auto word : split_white_space(*input)) spec.argv.emplace_back(word);
  }
  const uint64_t timeout_ms = parse_tool_test_timeout(std::getenv("KESTRUNE_TOOL_TEST_TIMEOUT_MS"));
  // chrono milliseconds are signed; a time-out beyond that is no time-out.
  if (timeout_ms <= static_cast<uint64_t>(INT64_MAX / 2)) {
    spec.timeout = std::chrono::milliseconds(static_cast<int64_t>(timeout_ms));
  }
  spec.cancel = cancel;
  auto run = platform::run_process(spec);
  if (!run) return run.error();
  // Both tests come before the exit status, so that a run the harness ended is not reported as a
  // script failure. Output gathered up to then is left out of these messages.
  if (run->timed_out) return Error(fmt::format("Tool test timed out after {} ms", timeout_ms));
  if (run->cancelled) return Error("Tool test cancelled");
  std::string report = compose_tool_test_report(run->stdout_bytes, run->stderr_bytes);
  // A script that fails has failed, whatever it printed on the way.
  if (!run->exit_code) {
    return Error(fmt::format("Tool test failed: the script was ended by signal {}\n{}", run->term_signal, report));
  }
  if (*run->exit_code != 0) {
    return Error(fmt::format("Tool test failed: the script exited with status {}\n{}", *run->exit_code, report));
  }
  return report;
}

Status record_tool_test_result(db::Connection& conn, int64_t test_case_id, std::string_view status,
                               std::string_view output) {
  // Setting updated_at as well makes a run count as a change, so the case moves to the top of
  // list_tool_test_cases.
  return db::execute(conn,
                     "UPDATE tool_test_cases\n"
                     "         SET last_status = ?, last_output = ?, last_run_at = CURRENT_TIMESTAMP, updated_at = "
                     "CURRENT_TIMESTAMP\n"
                     "         WHERE id = ?",
                     status, output, test_case_id);
}

Result<std::vector<ToolTestCaseRecord>> list_tool_test_cases(db::Connection& conn, int64_t tool_id) {
  // CURRENT_TIMESTAMP has whole seconds, so equal times are common; the id settles their order.
  return query_rows(conn,
                    "SELECT id, tool_id, name, input, expected_substring, last_status, last_output, last_run_at, "
                    "created_at, updated_at FROM tool_test_cases WHERE tool_id = ? ORDER BY updated_at DESC, id DESC",
                    read_tool_test_case, tool_id);
}

Status save_tool_test_case(db::Connection& conn, int64_t case_id, int64_t tool_id, std::string_view name,
                           std::string_view input, std::string_view expected) {
  std::optional<std::string> expected_value;
  // Trimming only decides whether the text is blank; the untrimmed text is what gets stored.
  if (!trim_unicode_view(expected).empty()) expected_value = std::string(expected);
  if (case_id == 0) {
    return db::execute(conn,
                       "INSERT INTO tool_test_cases (tool_id, name, input, expected_substring) VALUES (?, ?, ?, ?)",
                       tool_id, name, input, expected_value);
  }
  // The tool_id is not used here: an update leaves the case with the tool it was created for.
  return db::execute(conn,
                     "UPDATE tool_test_cases SET name = ?, input = ?, expected_substring = ?, updated_at = "
                     "CURRENT_TIMESTAMP WHERE id = ?",
                     name, input, expected_value, case_id);
}

// An id that matches no case deletes nothing and still succeeds.
Status delete_tool_test_case(db::Connection& conn, int64_t case_id) {
  return db::execute(conn, "DELETE FROM tool_test_cases WHERE id = ?", case_id);
}

}  // namespace kestrune::backend
