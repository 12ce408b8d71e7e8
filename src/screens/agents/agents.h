// The agents workshop: cards of the agents on the left, the selected agent's
// detail card on the right (fields, model, tool chips, layered preamble
// editor, pre-flight check, version history). The page writes nothing itself;
// every change is a task of operations.cc that restarts what it changed.
#pragma once

#include "backend/agents_tools.h"
#include "backend/versions.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::agents {

using backend::AgentInfo;
using backend::AgentToolLink;
using backend::ToolRecord;
using backend::VersionEntry;

ui::Element AgentsWorkshop();

// ---- pure derivations -------------------------------------------------------

std::string agent_preflight_report(std::string_view preamble);
std::string_view agent_card_icon(std::string_view domain);

struct Tone {
  std::string text;
  std::string classes;
  bool operator==(const Tone&) const = default;
};
Tone agent_status_chip(bool unsaved);
Tone agent_preflight_badge(bool running, bool unsaved);

struct AgentEditor {
  std::string name, description, domain, model, preamble;
  bool operator==(const AgentEditor&) const = default;
};
AgentEditor editor_from(const AgentInfo& agent);
bool agent_unsaved(const AgentEditor& editor, const AgentInfo& stored);

// The agents with their bound pairs, read in one job so they agree.
struct AgentRows {
  std::vector<AgentInfo> agents;
  std::vector<AgentToolLink> links;
  bool operator==(const AgentRows&) const = default;
};
// The selected agent's bound tools (id and name), in the order of `tools`.
std::vector<AgentToolLink> links_of(const AgentRows& rows, int64_t agent_id);
// Catalogue entries for "Add Tool": every tool whose id is not bound.
std::vector<ToolRecord> unbound_tools(const std::vector<ToolRecord>& catalogue,
                                      const std::vector<AgentToolLink>& bound);

// ---- loaders and tasks (operations.cc) ----------------------------------------

using AgentsResource = ui::Resource<AgentRows>;
using VersionsResource = ui::Resource<std::vector<VersionEntry>>;

ui::Task<AgentRows> load_agents(db::Database database);
ui::Task<std::vector<ToolRecord>> load_agent_tool_catalog(db::Database database);
ui::Task<std::vector<VersionEntry>> load_agent_versions(db::Database database, int64_t agent_id);
ui::Task<std::optional<std::string>> load_agent_version_content(db::Database database, int64_t agent_id,
                                                                int64_t version_id);

ui::Task<void> agent_preflight_task(std::string preamble, ui::Signal<std::string> output,
                                    ui::Signal<std::string> status, ui::Signal<bool> running);
ui::Task<void> create_agent_task(state::GlobalState global, AgentsResource agents, ui::Signal<std::string> status);
ui::Task<void> save_agent_task(AgentInfo agent, db::Database database, AgentsResource agents,
                               ui::Signal<std::string> status);
ui::Task<void> add_agent_tool_task(db::Database database, AgentsResource agents, ui::Signal<std::string> status,
                                   int64_t agent_id, int64_t tool_id);
ui::Task<void> remove_agent_tool_task(db::Database database, AgentsResource agents, ui::Signal<std::string> status,
                                      int64_t agent_id, int64_t tool_id);
ui::Task<void> publish_agent_snapshot_task(db::Database database, AgentsResource agents, VersionsResource versions,
                                           ui::Signal<std::string> status, int64_t agent_id);
ui::Task<void> rollback_agent_snapshot_task(int64_t version_id, db::Database database, AgentsResource agents,
                                            VersionsResource versions, ui::Signal<std::string> status,
                                            int64_t agent_id);

// ---- components -----------------------------------------------------------------

struct AgentCardProps {
  AgentInfo agent;
  bool selected = false;
  ui::Signal<int64_t> selected_agent_id;
  bool operator==(const AgentCardProps&) const = default;
};
ui::Element AgentCard(const AgentCardProps& props);

struct ToolChipsProps {
  std::vector<AgentToolLink> bound;
  std::vector<ToolRecord> addable;
  ui::Callback<void(int64_t)> on_add;
  ui::Callback<void(int64_t)> on_remove;
  bool operator==(const ToolChipsProps&) const = default;
};
ui::Element AgentToolChips(const ToolChipsProps& props);

struct PreflightProps {
  ui::Signal<std::string> status_text;
  ui::Signal<std::string> output;
  ui::Signal<bool> running;
  bool unsaved = false;
  ui::Callback<void()> on_run;
  bool operator==(const PreflightProps&) const = default;
};
ui::Element AgentPreflight(const PreflightProps& props);

// Everything the detail card reads and writes, handed down from the page.
struct AgentPage {
  ui::Spawner spawner;  // the page's: its tasks outlive a switch of agents
  db::Database database;
  ui::Signal<state::GlobalState> global;
  ui::Signal<int64_t> selected_agent_id;
  ui::Signal<std::string> editor_name, editor_description, editor_domain, editor_model, editor_preamble;
  ui::Signal<std::vector<std::string>> model_list;
  ui::Signal<int64_t> selected_version_id;
  ui::Signal<bool> fullscreen;
  ui::Signal<std::string> preflight_output;
  ui::Signal<bool> preflight_running;
  ui::Signal<std::string> status_text;
  AgentsResource agents;
  ui::Resource<std::vector<ToolRecord>> catalog;
  VersionsResource versions;
  ui::Resource<std::optional<std::string>> snapshot;
  bool operator==(const AgentPage&) const = default;
};

struct AgentDetailProps {
  AgentPage page;
  AgentInfo agent;  // as stored
  std::vector<AgentToolLink> bound;
  bool operator==(const AgentDetailProps&) const = default;
};
ui::Element AgentDetail(const AgentDetailProps& props);

}  // namespace kestrune::screens::agents
