// The supervisors workshop: a grid of supervisor cards with a filter, a modal
// that creates or edits one (identity, fleet, strategy, logic), and a details
// view that edits the selected supervisor in place (hero card, preamble and
// code editors, agent assignments) until "Save & Deploy Node" stores it. The
// page owns the form and the selection; children write into them. Creating,
// deleting and linking refresh the runtime registry; failures are shown.
#pragma once

#include "backend/agents_tools.h"
#include "backend/supervisors_planners.h"
#include "screens/workshop_parts/details_sync.h"
#include "screens/workshop_parts/parts.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::supervisors {

using backend::AgentInfo;
using backend::SupervisorRecord;
using backend::ToolRecord;
using SupervisorList = ui::Resource<std::vector<SupervisorRecord>>;
using AgentList = ui::Resource<std::vector<AgentInfo>>;
using ToolList = ui::Resource<std::vector<ToolRecord>>;
using Draft = ui::Signal<std::optional<SupervisorRecord>>;

// The language supervisor code is written in: badge, file extension, grammar.
inline constexpr const char* kCodeLanguageLabel = "Python";
inline constexpr const char* kCodeFileExtension = ".py";
inline constexpr const char* kCodePrismLanguage = "python";

// The report styles a supervisor can take, for its select controls.
std::vector<Choice> report_style_choices();

ui::Element SupervisorsWorkshop();

std::vector<SupervisorRecord> filter_supervisors(const std::vector<SupervisorRecord>& supervisors,
                                                 std::string_view query);

struct SupervisorGridProps {
  SupervisorList supervisor_list;
  ui::Signal<std::string> search_query;
  Draft selected_supervisor;
  ui::Callback<void(SupervisorRecord)> on_edit;
  ui::Callback<void(int64_t)> on_delete;
  bool operator==(const SupervisorGridProps&) const = default;
};
ui::Element SupervisorGrid(const SupervisorGridProps& props);

struct SupervisorCardProps {
  SupervisorRecord supervisor;
  Draft selected_supervisor;
  ui::Callback<void(SupervisorRecord)> on_edit;
  ui::Callback<void(int64_t)> on_delete;
  bool operator==(const SupervisorCardProps&) const = default;
};
ui::Element SupervisorCard(const SupervisorCardProps& props);

// The modal's form: signals of the page, read by the save when it runs.
struct SupervisorForm {
  Draft editing_supervisor;
  ui::Signal<std::string> form_name, form_description, form_domain, form_instructions, form_model, form_code;
  ui::Signal<bool> form_bypass;
  ui::Signal<std::string> form_keywords;
  ui::Signal<std::optional<int64_t>> form_verifier;
  ui::Signal<int32_t> form_priority;
  ui::Signal<bool> form_hide_evidence;
  ui::Signal<std::string> form_report_style;
  ui::Signal<bool> show_modal;
  ui::Signal<bool> saving;
  ui::Signal<std::string> error_text;
  bool operator==(const SupervisorForm&) const = default;
};

struct SupervisorModalProps {
  SupervisorForm form;
  ui::Signal<std::vector<std::string>> model_options;
  ui::Callback<void()> on_submit;
  bool operator==(const SupervisorModalProps&) const = default;
};
ui::Element SupervisorModal(const SupervisorModalProps& props);

struct SupervisorDetailsProps {
  Draft selected_supervisor;
  SupervisorList supervisor_list;
  ui::Signal<std::vector<std::string>> model_options;  // the workshop's (use_model_names)
  bool operator==(const SupervisorDetailsProps&) const = default;
};
ui::Element SupervisorDetails(const SupervisorDetailsProps& props);

struct SupervisorHeroCardProps {
  std::string status_text;
  std::string sync_state;
  Draft draft;
  ui::Signal<std::vector<std::string>> model_options;
  std::vector<AgentInfo> agent_options;
  size_t linked_agent_count = 0;
  size_t tool_count = 0;
  bool operator==(const SupervisorHeroCardProps&) const = default;
};
ui::Element SupervisorHeroCard(const SupervisorHeroCardProps& props);

struct AgentAssignmentsProps {
  AgentList linked_agents;
  AgentList all_agents;
  int64_t supervisor_id = 0;
  // The tools reachable through the linked agents, reloaded after a toggle
  // when the view shows their count.
  std::optional<ToolList> reachable_tools;
  bool operator==(const AgentAssignmentsProps&) const = default;
};
ui::Element AgentAssignments(const AgentAssignmentsProps& props);

// The routing priority input; `on_text` gets each typed text to read as it may.
struct PriorityFieldProps {
  std::string test_id;
  std::string input_class;
  int32_t value = 0;
  ui::Callback<void(std::string)> on_text;
  bool operator==(const PriorityFieldProps&) const = default;
};
ui::Element PriorityField(const PriorityFieldProps& props);

struct TestPanelProps {
  ui::Signal<std::string> code_text;
  int64_t supervisor_id = 0;
  ui::Callback<void()> on_close;  // unset: no close button
  bool operator==(const TestPanelProps&) const = default;
};
ui::Element TestPanel(const TestPanelProps& props);

// ---- derivations -----------------------------------------------------------------

// The sync badge of the hero card: "saving", "draft", "error", else synced.
struct SyncBadge {
  std::string_view text;
  std::string_view tone;
};
SyncBadge sync_badge(std::string_view sync_state);

// Dirty: the draft, with the editors' texts, differs from the stored row in
// any field. Shown as "draft" only while the last deploy state is "synced".
using DerivedSync = SyncDisplay;
DerivedSync derive_sync(const SupervisorRecord& draft, const std::string& preamble_text, const std::string& code_text,
                        const std::optional<SupervisorRecord>& stored, const std::string& sync_state,
                        const std::string& status_message);

// The test panel's dry-run report (seven lines, no final line feed).
std::string supervisor_test_report(int64_t supervisor_id, std::string_view query, std::string_view code);

// ---- operations (operations.cc) --------------------------------------------------

// Creates (every field of the form; model: the pick, else resolve_model) or
// updates. Success closes the modal; a failure keeps it open with the error.
ui::Task<void> create_supervisor_task(state::GlobalState global, SupervisorForm form, SupervisorList supervisor_list);
ui::Task<void> delete_supervisor_task(state::GlobalState global, int64_t id, SupervisorList supervisor_list,
                                      ui::Signal<std::string> notice);
ui::Task<void> deploy_supervisor_task(state::GlobalState global, SupervisorRecord copy,
                                      ui::Signal<std::string> status_message, ui::Signal<std::string> sync_state,
                                      SupervisorList supervisor_list, AgentList linked_agents, ToolList tools);
ui::Task<void> toggle_agent_assignment_task(state::GlobalState global, int64_t supervisor_id, int64_t agent_id,
                                            bool linked, AgentList linked_agents,
                                            std::optional<ToolList> reachable_tools, ui::Signal<std::string> notice);
ui::Task<void> run_supervisor_test_task(int64_t supervisor_id, std::string query, std::string code,
                                        ui::Signal<std::string> test_output, ui::Signal<bool> is_running);

// Loaders: a failed read is an empty list.
ui::Task<std::vector<SupervisorRecord>> load_supervisors(db::Database database);
ui::Task<std::vector<AgentInfo>> load_all_agents(db::Database database);
ui::Task<std::vector<AgentInfo>> load_linked_agents(db::Database database, int64_t supervisor_id);
ui::Task<std::vector<ToolRecord>> load_supervisor_tools(db::Database database, int64_t supervisor_id);

}  // namespace kestrune::screens::supervisors
