// The tools workshop's test harness: run a tool's current code once, outside
// the engine, and store a saved test case's last outcome. Only Python code
// really runs (a private temporary file, the discovered interpreter, a
// time-out from KESTRUNE_TOOL_TEST_TIMEOUT_MS); other languages get a note.
#pragma once

#include "backend/row_decode.h"
#include "core/error.h"
#include "db/connection.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

inline constexpr uint64_t kDefaultToolTestTimeoutMs = 15000;

struct ToolTestCaseRecord {
  int64_t id = 0;
  int64_t tool_id = 0;
  std::string name;
  std::string input;
  std::optional<std::string> expected_substring;
  std::optional<std::string> last_status;
  std::optional<std::string> last_output;
  std::optional<std::string> last_run_at;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const ToolTestCaseRecord&, const ToolTestCaseRecord&) = default;
};

ToolTestCaseRecord read_tool_test_case(RowDecoder& row);

// An unsigned decimal count with an optional "+", nothing else; otherwise
// the default.
uint64_t parse_tool_test_timeout(const char* value);

// Standard output, then "--- Error Output ---\n" and standard error, or
// "Executed with no output."; both decoded as UTF-8 with replacement.
std::string compose_tool_test_report(std::string_view out, std::string_view err);

// The report text, or an error: the file system's or the system's message, the
// missing interpreter, "Tool test timed out after {} ms", or, for a script
// that exits with a status other than 0 (or is ended by a signal), "Tool test
// failed: the script exited with status {}" followed by a line break and the
// report. The input is split at Unicode white space. Raising `cancel` kills
// the run. Blocking.
Result<std::string> run_tool_test(std::string_view language, std::string_view code,
                                  const std::optional<std::string>& input, const std::atomic<bool>* cancel = nullptr);

// A tool's saved cases, most recently changed first (equal times: larger id first).
Result<std::vector<ToolTestCaseRecord>> list_tool_test_cases(db::Connection& conn, int64_t tool_id);
// case_id 0 inserts a new case of the tool; otherwise updates that case's
// name, input and expected text (its last outcome stays). The expected text is
// stored as typed, or NULL when it is blank.
Status save_tool_test_case(db::Connection& conn, int64_t case_id, int64_t tool_id, std::string_view name,
                           std::string_view input, std::string_view expected);
Status delete_tool_test_case(db::Connection& conn, int64_t case_id);

// An unknown id changes nothing and is no error.
Status record_tool_test_result(db::Connection& conn, int64_t test_case_id, std::string_view status,
                               std::string_view output);

}  // namespace kestrune::backend
