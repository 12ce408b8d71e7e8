// The tools workshop: the library of tool cards on the left, the workbench of
// the selected tool on the right (pills, fields, layered code editor with a
// full-window mode, version history, test harness). The page writes nothing
// itself: field, code and publish writes go through one latest-wins queue
// per tool, the rest are tasks of operations.cc.
#pragma once

#include "backend/agents_tools.h"
#include "backend/tool_tests.h"
#include "backend/versions.h"
#include "screens/workshop_parts/save_queue.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::tools {

using backend::ToolRecord;
using backend::ToolTestCaseRecord;
using backend::VersionEntry;

ui::Element ToolsWorkshop();

// ---- pure derivations -------------------------------------------------------

struct Tone {
  std::string text;
  std::string classes;
  bool operator==(const Tone&) const = default;
};
Tone harness_pill(bool running, bool draft);
Tone draft_pill(bool draft);
Tone safety_pill(std::string_view safety_level);
std::string guardrail_text(const ToolRecord& tool);

// The outcome of a run that produced output, judged against the expected text.
struct Verdict {
  std::string status;  // "pass" or "fail"
  std::string report;
  std::string status_line;
  bool operator==(const Verdict&) const = default;
};
Verdict tool_test_verdict(std::string_view output, std::string_view expected);

// A Python tool is staged as "<name>.py": its name must be a plain file name.
// The problem in words, or none.
std::optional<std::string> tool_name_problem(std::string_view name, std::string_view language);

// "Loaded test case: {}" with the last status when there is one.
std::string loaded_case_text(const ToolTestCaseRecord& c);
// The save handler's refusal, or none when the name may be saved.
std::optional<std::string> case_name_refusal(std::string_view name);

// The five fields a person edits, as one working copy of the selected tool.
struct ToolFields {
  int64_t tool_id = 0;
  std::string name;
  std::string description;
  std::string safety_level;
  std::optional<std::string> script_path;
  std::optional<std::string> required_intent;
  bool operator==(const ToolFields&) const = default;
};
ToolFields fields_of(const ToolRecord& tool);

// ---- loaders and tasks (operations.cc) ----------------------------------------

using ToolsResource = ui::Resource<std::vector<ToolRecord>>;
using VersionsResource = ui::Resource<std::vector<VersionEntry>>;
using CasesResource = ui::Resource<std::vector<ToolTestCaseRecord>>;

ui::Task<std::vector<ToolRecord>> load_tools(db::Database database);
ui::Task<std::vector<VersionEntry>> load_tool_versions(db::Database database, int64_t tool_id);
ui::Task<std::optional<std::string>> load_tool_version_content(db::Database database, int64_t tool_id,
                                                               int64_t version_id);
ui::Task<std::vector<ToolTestCaseRecord>> load_tool_test_cases(db::Database database, int64_t tool_id);

ui::Task<void> create_tool_task(db::Database database, ToolsResource tools, ui::Signal<std::string> status);
// Writes the fields onto the stored row (and the draft as its code when
// given), so nothing but these values changes; a Python tool keeps its stored
// name when the typed one is not a plain file name.
ui::Task<Status> write_tool_fields(db::Database database, ToolFields fields, std::optional<std::string> code);
ui::Task<void> save_tool_task(db::Database database, ToolFields fields, ToolsResource tools);
ui::Task<void> save_tool_logic_task(db::Database database, ToolFields fields, std::string code, ToolsResource tools,
                                    ui::Signal<std::string> status);
ui::Task<void> publish_tool_snapshot_task(db::Database database, ToolFields fields, std::string code,
                                          ToolsResource tools, VersionsResource versions,
                                          ui::Signal<std::string> status);
ui::Task<void> rollback_tool_snapshot_task(int64_t version_id, int64_t tool_id, db::Database database,
                                           ToolsResource tools, VersionsResource versions,
                                           ui::Signal<std::string> status);
struct TestRun {
  std::string language;
  std::string code;
  std::string input;
  std::string expected;
  int64_t case_id = 0;
};
ui::Task<void> run_tool_test_task(TestRun run, db::Database database, CasesResource cases,
                                  ui::Signal<bool> test_running, ui::Signal<std::string> test_output,
                                  ui::Signal<std::string> status);
ui::Task<void> save_test_case_task(std::string name, std::string input, std::string expected, db::Database database,
                                   CasesResource cases, ui::Signal<std::string> status, int64_t case_id,
                                   int64_t tool_id);
ui::Task<void> delete_test_case_task(db::Database database, CasesResource cases, ui::Signal<int64_t> selected_case,
                                     ui::Signal<std::string> status, int64_t case_id);

// ---- components -------------------------------------------------------------------

// Everything the workbench and the harness read and write.
struct ToolPage {
  ui::Spawner spawner;  // the page's: its tasks outlive a switch of tools
  db::Database database;
  TypingSaves saves;  // field edits; code saves and publishes join its queue
  ui::Signal<int64_t> selected_tool_id;
  ui::Signal<int64_t> selected_version_id;
  ui::Signal<std::string> editor_code;
  ui::Signal<bool> editor_fullscreen;
  ui::Signal<std::string> test_output;
  ui::Signal<bool> test_running;
  ui::Signal<std::string> test_input;
  ui::Signal<std::string> test_case_name;
  ui::Signal<std::string> test_expected;
  ui::Signal<int64_t> selected_test_case_id;
  ui::Signal<std::string> workbench_status;
  ui::Signal<std::optional<ToolFields>> fields;
  ui::Ref<ui::TaskHandle> test_task;
  ToolsResource tools;
  VersionsResource versions;
  ui::Resource<std::optional<std::string>> snapshot;
  CasesResource cases;
  bool operator==(const ToolPage&) const = default;
};

struct ToolCardProps {
  ToolRecord tool;
  bool selected = false;
  ui::Signal<int64_t> selected_tool_id;
  bool operator==(const ToolCardProps&) const = default;
};
ui::Element ToolCard(const ToolCardProps& props);

struct WorkbenchProps {
  ToolPage page;
  ToolRecord tool;  // as stored
  bool operator==(const WorkbenchProps&) const = default;
};
ui::Element ToolWorkbench(const WorkbenchProps& props);
ui::Element ToolFieldsPanel(const WorkbenchProps& props);
// The working copy when it is the tool's, else the stored fields.
ToolFields shown_fields(const ToolPage& page, const ToolRecord& tool);
// Changes the working copy at once and saves it once typing pauses.
void edit_tool_fields(const ToolPage& page, const ToolFields& shown, const std::function<void(ToolFields&)>& change);
// A field that loses focus writes what is pending at once.
ui::ListenerArg flush_on_blur(const ToolPage& page);
ui::Element HarnessPanel(const WorkbenchProps& props);

// Starts a test run of the draft; a run still in flight is cancelled first
// (its interpreter is killed), so what shows is always the latest run's.
void start_tool_test(const ToolPage& page, const ToolRecord& tool);

}  // namespace kestrune::screens::tools
