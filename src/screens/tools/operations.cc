// The tools workshop's loaders and tasks. A tool row written through
// update_tool refreshes the runtime registry when the write succeeded; a
// rollback that succeeded refreshes it too, so the staged Python file is the
// restored code. Failures are reported in the status line.
#include "screens/tools/tools.h"

#include "core/offload.h"
#include "db/async.h"
#include "screens/workshop_parts/version_history.h"
#include "startup/runtime_registry.h"
#include "ui/runtime.h"

#include <fmt/format.h>

#include <utility>

namespace kestrune::screens::tools {

// A read that fails comes back as an empty list, so a caller cannot tell a database error from a
// library that has no tools yet.
ui::Task<std::vector<ToolRecord>> load_tools(db::Database database) {
  auto rows = co_await db::run(database, [](db::Connection& conn) { return backend::list_tools(conn); });
  co_return rows ? std::move(*rows) : std::vector<ToolRecord>{};
}

ui::Task<std::vector<VersionEntry>> load_tool_versions(db::Database database, int64_t tool_id) {
  // Id 0 answers with an empty list before any database job is queued. Otherwise a failed read
  // also ends as an empty list, as in load_tools.
  if (tool_id == 0) co_return std::vector<VersionEntry>{};
  auto job = [tool_id](db::Connection& conn) { return backend::list_versions(conn, "tool", tool_id); };
  auto rows = co_await db::run(database, std::move(job));
  co_return rows ? std::move(*rows) : std::vector<VersionEntry>{};
}

ui::Task<std::optional<std::string>> load_tool_version_content(db::Database database, int64_t tool_id,
                                                               int64_t version_id) {
  // Both ids are needed to name a version, so a 0 in either one returns before the database is
  // asked.
  if (tool_id == 0 || version_id == 0) co_return std::nullopt;
  auto job = [tool_id, version_id](db::Connection& conn) {
    return backend::get_version_content_by_id(conn, "tool", tool_id, version_id);
  };
  auto content = co_await db::run(database, std::move(job));
  // The job's result has two layers: whether the read succeeded, and whether it found content.
  // Both a failed read and missing content leave here as nullopt.
  co_return content ? std::move(*content) : std::nullopt;
}

ui::Task<std::vector<ToolTestCaseRecord>> load_tool_test_cases(db::Database database, int64_t tool_id) {
  if (tool_id == 0) co_return std::vector<ToolTestCaseRecord>{};
  auto job = [tool_id](db::Connection& conn) { return backend::list_tool_test_cases(conn, tool_id); };
  auto rows = co_await db::run(database, std::move(job));
  co_return rows ? std::move(*rows) : std::vector<ToolTestCaseRecord>{};
}

ui::Task<void> create_tool_task(db::Database database, ToolsResource tools, ui::Signal<std::string> status) {
  auto job = [](db::Connection& conn) {
    auto id = backend::create_tool(conn);
    // The refresh runs inside the same job and on the same connection as the insert, and only when
    // the insert gave an id. The task is resumed after both, so the list reload below comes after
    // the registry is up to date.
    if (id) backend::refresh_runtime_registry(conn);
    return id;
  };
  auto created = co_await db::run(database, std::move(job));
  tools.restart();
  // Only a failure is reported; after a success the status line keeps its earlier text and the
  // reloaded list is what shows the new tool.
  if (!created) status.set(fmt::format("Creating the tool failed: {}", created.error().to_string()));
}

// Works as a read, change and write within one database job: it lists the tools, finds the row by
// id, lays the edited values over a copy of it and hands the whole row to update_tool. Columns
// that ToolFields does not carry, such as the language, therefore keep what the database holds at
// that moment, not what the page last loaded.
ui::Task<Status> write_tool_fields(db::Database database, ToolFields fields, std::optional<std::string> code) {
  auto job = [fields, code](db::Connection& conn) -> Status {
    auto all = backend::list_tools(conn);
    if (!all) return all.error();
    for (auto tool : *all) {
      if (tool.id != fields.tool_id) continue;
      // The name is judged with the stored row's language. A refused name does not stop the write:
      // the other fields are still stored, and the returned status is that of update_tool.
      if (!tool_name_problem(fields.name, tool.language)) tool.name = fields.name;
      tool.description = fields.description;
      tool.safety_level = fields.safety_level;
      tool.script_path = fields.script_path;
      tool.required_intent = fields.required_intent;
      // No code means the stored code stays as it is. An empty string is a value like any other
      // and replaces it, so callers that save only fields must pass nullopt.
      if (code) tool.code = *code;
      return backend::update_tool(conn, tool);
    }
    // Reached when no row has the id, for instance because the tool was deleted while this save
    // was waiting.
    return Error("the tool no longer exists");
  };
  co_return co_await db::run(database, std::move(job));
}

ui::Task<void> save_tool_task(db::Database database, ToolFields fields, ToolsResource tools) {
  // A refused save shows as the stored values in the reloaded list.
  (void)co_await write_tool_fields(database, std::move(fields), std::nullopt);
  tools.restart();
}

ui::Task<void> save_tool_logic_task(db::Database database, ToolFields fields, std::string code, ToolsResource tools,
                                    ui::Signal<std::string> status) {
  Status saved = co_await write_tool_fields(database, std::move(fields), std::move(code));
  // The list is reloaded after a failure too, so the page compares the draft with what is really
  // stored.
  tools.restart();
  status.set(saved ? std::string("Tool logic saved.")
                   : fmt::format("Saving the tool logic failed: {}", saved.error().to_string()));
}

// Publishing takes two database jobs. The first stores the fields and the draft through
// write_tool_fields, the second reads the row back and makes a version of it. If only the second
// fails, the draft is already saved but has no version, and the last message below reports that
// case.
ui::Task<void> publish_tool_snapshot_task(db::Database database, ToolFields fields, std::string code,
                                          ToolsResource tools, VersionsResource versions,
                                          ui::Signal<std::string> status) {
  const std::string tag = backend::snapshot_tag();
  // Copied out before fields is moved into the write, because the second job still needs the id.
  const int64_t tool_id = fields.tool_id;
  Status stored = co_await write_tool_fields(database, std::move(fields), std::move(code));
  // Going on after a failed write would make a version of the older code that is still in the row,
  // so the task stops here.
  if (!stored) {
    tools.restart();
    versions.restart();
    status.set(fmt::format("Nothing was published: the draft could not be stored: {}", stored.error().to_string()));
    co_return;
  }
  auto job = [tool_id, tag](db::Connection& conn) -> Status {
    auto all = backend::list_tools(conn);
    if (!all) return all.error();
    for (const auto& tool : *all) {
      // The version takes its code from the stored row and not from the code argument, so a
      // snapshot matches what the library held when it was made.
      if (tool.id == tool_id) return backend::create_version(conn, "tool", tool_id, tag, tool.code, "Version snapshot");
    }
    return Error("the tool no longer exists");
  };
  Status published = co_await db::run(database, std::move(job));
  tools.restart();
  versions.restart();
  status.set(published ? std::string("Snapshot published and logic synced.")
                       : fmt::format("Publishing the snapshot failed: {}", published.error().to_string()));
}

ui::Task<void> rollback_tool_snapshot_task(int64_t version_id, int64_t tool_id, db::Database database,
                                           ToolsResource tools, VersionsResource versions,
                                           ui::Signal<std::string> status) {
  auto job = [tool_id, version_id](db::Connection& conn) {
    Status restored = backend::restore_version_by_id(conn, "tool", tool_id, version_id);
    // The registry is rebuilt only once the restore has succeeded, and in the same job, so it
    // reads the restored row.
    if (restored) backend::refresh_runtime_registry(conn);
    return restored;
  };
  // The tag is looked up before the wait and before versions is restarted, while the list that the
  // version was chosen from is still at hand.
  const std::string tag = version_tag_of(versions.peek(), version_id);
  Status restored = co_await db::run(database, std::move(job));
  tools.restart();
  versions.restart();
  status.set(rollback_status_text(restored, tag));
}

ui::Task<void> run_tool_test_task(TestRun run, db::Database database, CasesResource cases,
                                  ui::Signal<bool> test_running, ui::Signal<std::string> test_output,
                                  ui::Signal<std::string> status) {
  std::optional<std::string> input;
  // An empty input field is passed on as no input at all, not as an empty string.
  if (!run.input.empty()) input = run.input;
  // Cancelling this task raises the flag, which kills the interpreter's group.
  auto job = [language = run.language, code = run.code, input](const std::atomic<bool>& cancelled) {
    return backend::run_tool_test(language, code, input, &cancelled);
  };
  auto result = co_await offload(std::move(job));
  // The pool job ends before the task resumes, also when the task was
  // cancelled: a cancelled run (a newer one started, the page left) writes nothing.
  co_await ui::checkpoint();
  std::string word;
  std::string report;
  // A run that ends in an error has no output to compare with the expected text, so the verdict is
  // skipped and the case is recorded as "fail", the same word a mismatch gets.
  if (!result) {
    report = fmt::format("Test Error: {}", result.error().to_string());
    word = "fail";
    test_output.set(report);
    status.set("Tool test failed.");
  } else {
    Verdict verdict = tool_test_verdict(*result, run.expected);
    word = verdict.status;
    report = verdict.report;
    test_output.set(verdict.report);
    status.set(verdict.status_line);
  }
  // Case id 0 is a run without a stored case: its report is shown but nothing is recorded and the
  // case list is not reloaded.
  if (run.case_id != 0) {
    const int64_t case_id = run.case_id;
    auto record = [case_id, word, report](db::Connection& conn) {
      return backend::record_tool_test_result(conn, case_id, word, report);
    };
    // Unrecorded, the case keeps its last stored result; the status line shows this run's.
    (void)co_await db::run(database, std::move(record));
    cases.restart();
  }
  // Cleared last, so the running state also covers the recording of the result. A run cancelled by
  // the checkpoint above does not get this far and cannot clear the flag under the run that
  // replaced it.
  test_running.set(false);
}

ui::Task<void> save_test_case_task(std::string name, std::string input, std::string expected, db::Database database,
                                   CasesResource cases, ui::Signal<std::string> status, int64_t case_id,
                                   int64_t tool_id) {
  auto job = [name, input, expected, case_id, tool_id](db::Connection& conn) {
    return backend::save_tool_test_case(conn, case_id, tool_id, name, input, expected);
  };
  Status saved = co_await db::run(database, std::move(job));
  // The case list is reloaded only when something was written; a failed save changes just the
  // status line.
  if (saved) {
    cases.restart();
    status.set("Test case saved.");
  } else {
    status.set(fmt::format("Failed to save test case: {}", saved.error().to_string()));
  }
}

ui::Task<void> delete_test_case_task(db::Database database, CasesResource cases, ui::Signal<int64_t> selected_case,
                                     ui::Signal<std::string> status, int64_t case_id) {
  auto job = [case_id](db::Connection& conn) { return backend::delete_tool_test_case(conn, case_id); };
  Status deleted = co_await db::run(database, std::move(job));
  cases.restart();
  // Compared after the delete has finished, since another case may have been picked meanwhile. If
  // case 7 was deleted and 9 is now selected, 9 stays selected.
  if (selected_case.peek() == case_id) selected_case.set(0);
  status.set(deleted ? std::string("Test case deleted.")
                     : fmt::format("Deleting the test case failed: {}", deleted.error().to_string()));
}

}  // namespace kestrune::screens::tools
