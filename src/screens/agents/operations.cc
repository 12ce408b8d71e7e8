// The agents workshop's loaders and tasks. Database work runs on the
// database worker; a write that changes what the engine may run (a new or
// saved agent, a binding) refreshes the runtime registry in the same job,
// only when it succeeded. Failures are reported in the status text.
#include "screens/agents/agents.h"

#include "db/async.h"
#include "screens/workshop_parts/models.h"
#include "screens/workshop_parts/version_history.h"
#include "startup/runtime_registry.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <utility>

namespace kestrune::screens::agents {

// Both lists are read over one connection in one job, and an error in either drops both. Agents
// are therefore not shown with bindings that failed to load.
ui::Task<AgentRows> load_agents(db::Database database) {
  auto job = [](db::Connection& conn) -> Result<AgentRows> {
    auto agents = backend::list_agents(conn);
    if (!agents) return agents.error();
    auto links = backend::list_agent_tool_links(conn);
    if (!links) return links.error();
    return AgentRows{std::move(*agents), std::move(*links)};
  };
  auto rows = co_await db::run(database, std::move(job));
  // A failed load turns into empty rows, so the page then counts 0 agents and shows the card for
  // no selection.
  co_return rows ? std::move(*rows) : AgentRows{};
}

ui::Task<std::vector<ToolRecord>> load_agent_tool_catalog(db::Database database) {
  auto rows = co_await db::run(database, [](db::Connection& conn) { return backend::list_tools(conn); });
  // On failure the catalogue is empty, which leaves the "Add Tool" menu without entries.
  co_return rows ? std::move(*rows) : std::vector<ToolRecord>{};
}

ui::Task<std::vector<VersionEntry>> load_agent_versions(db::Database database, int64_t agent_id) {
  // Id 0 is the unselected state, so the history is empty without a database job.
  if (agent_id == 0) co_return std::vector<VersionEntry>{};
  auto job = [agent_id](db::Connection& conn) { return backend::list_versions(conn, "agent", agent_id); };
  auto rows = co_await db::run(database, std::move(job));
  co_return rows ? std::move(*rows) : std::vector<VersionEntry>{};
}

ui::Task<std::optional<std::string>> load_agent_version_content(db::Database database, int64_t agent_id,
                                                                int64_t version_id) {
  // Either id being 0 means there is no snapshot to show: selecting an agent resets the version to
  // 0 and comes through here.
  if (agent_id == 0 || version_id == 0) co_return std::nullopt;
  auto job = [agent_id, version_id](db::Connection& conn) {
    return backend::get_version_content_by_id(conn, "agent", agent_id, version_id);
  };
  auto content = co_await db::run(database, std::move(job));
  // A failed read and a version that is not found both end as nullopt; the caller cannot tell them
  // apart.
  co_return content ? std::move(*content) : std::nullopt;
}

ui::Task<void> agent_preflight_task(std::string preamble, ui::Signal<std::string> output,
                                    ui::Signal<std::string> status, ui::Signal<bool> running) {
  // The report is worked out at once, with no wait in between. The running flag is cleared last,
  // after output and status are in place.
  output.set(agent_preflight_report(preamble));
  status.set("Pre-flight check completed.");
  running.set(false);
  // With no co_await in the body, this statement is what makes the function a coroutine.
  co_return;
}

ui::Task<void> create_agent_task(state::GlobalState global, AgentsResource agents, ui::Signal<std::string> status) {
  // The model is settled before the job is built, because the job is a plain function on the
  // database worker and cannot await.
  const std::string model = co_await resolve_default_chat_model(global);
  auto job = [model](db::Connection& conn) {
    auto id = backend::create_agent(conn, model);
    // The registry is refreshed after the insert and on the same connection, so it is rebuilt from
    // data that holds the new agent.
    if (id) backend::refresh_runtime_registry(conn);
    return id;
  };
  auto created = co_await db::run(global.database, std::move(job));
  // The list is reloaded on failure too. A success writes no status, so the earlier text stays and
  // the new card is the sign that it worked.
  agents.restart();
  if (!created) status.set(fmt::format("Creating the agent failed: {}", created.error().to_string()));
}

ui::Task<void> save_agent_task(AgentInfo agent, db::Database database, AgentsResource agents,
                               ui::Signal<std::string> status) {
  // The agent is copied into the job, which runs on another thread after this function has
  // suspended.
  auto job = [agent](db::Connection& conn) {
    Status saved = backend::update_agent_fields(conn, agent);
    if (saved) backend::refresh_runtime_registry(conn);
    return saved;
  };
  Status saved = co_await db::run(database, std::move(job));
  // The reload brings in the stored row against which the editor is compared, so after a
  // successful save the draft mark can clear.
  agents.restart();
  status.set(saved ? std::string("Agent configuration saved.")
                   : fmt::format("Saving the agent failed: {}", saved.error().to_string()));
}

ui::Task<void> add_agent_tool_task(db::Database database, AgentsResource agents, ui::Signal<std::string> status,
                                   int64_t agent_id, int64_t tool_id) {
  auto job = [agent_id, tool_id](db::Connection& conn) {
    // The binding comes first and the refresh depends on it, so a refused binding leaves the
    // registry alone.
    Status bound = backend::bind_agent_tool(conn, agent_id, tool_id);
    if (bound) backend::refresh_runtime_registry(conn);
    return bound;
  };
  Status bound = co_await db::run(database, std::move(job));
  agents.restart();
  status.set(bound ? std::string("Tool assignment added.")
                   : fmt::format("Adding the tool failed: {}", bound.error().to_string()));
}

ui::Task<void> remove_agent_tool_task(db::Database database, AgentsResource agents, ui::Signal<std::string> status,
                                      int64_t agent_id, int64_t tool_id) {
  auto job = [agent_id, tool_id](db::Connection& conn) {
    auto removed = backend::unbind_agent_tool(conn, agent_id, tool_id);
    // There are three outcomes: an error, false for a pair that was not bound, and true for a
    // removed one. Only the last changes what the engine may run, so only it refreshes the
    // registry.
    if (removed && *removed) backend::refresh_runtime_registry(conn);
    return removed;
  };
  auto removed = co_await db::run(database, std::move(job));
  agents.restart();
  if (!removed) {
    status.set(fmt::format("Removing the tool failed: {}", removed.error().to_string()));
  } else {
    status.set(*removed ? "Tool assignment removed." : "That tool was not bound: nothing was removed.");
  }
}

ui::Task<void> publish_agent_snapshot_task(db::Database database, AgentsResource agents, VersionsResource versions,
                                           ui::Signal<std::string> status, int64_t agent_id) {
  const std::string tag = backend::snapshot_tag();
  // A missing agent is kept apart from a failure, since each needs its own status text. The
  // default is kFailed, so a result nobody filled in does not read as published.
  enum class Outcome { kPublished, kMissing, kFailed };
  struct Result_ {
    Outcome outcome = Outcome::kFailed;
    std::string error;
  };
  auto job = [agent_id, tag](db::Connection& conn) {
    // The agent is read again from the database inside the job, so the snapshot holds the stored
    // row and not unsaved editor text. Reading and storing share one job.
    auto all = backend::list_agents(conn);
    if (!all) return Result_{Outcome::kFailed, all.error().to_string()};
    for (const auto& agent : *all) {
      if (agent.id != agent_id) continue;
      const std::string doc = backend::agent_info_to_json(agent).dump();
      Status stored = backend::create_version(conn, "agent", agent_id, tag, doc, "Marketplace release");
      if (!stored) return Result_{Outcome::kFailed, stored.error().to_string()};
      return Result_{Outcome::kPublished, {}};
    }
    // Reached when no row has the id, for example after the agent was deleted while its card was
    // still open. Nothing has been stored by then.
    return Result_{Outcome::kMissing, {}};
  };
  auto result = co_await db::run(database, std::move(job));
  // Both resources restart whatever the outcome, so a vanished agent also leaves the list.
  agents.restart();
  versions.restart();
  switch (result.outcome) {
    case Outcome::kPublished:
      status.set("Snapshot published.");
      break;
    case Outcome::kMissing:
      status.set("Nothing was published: the agent no longer exists.");
      break;
    case Outcome::kFailed:
      status.set(fmt::format("Publishing the snapshot failed: {}", result.error));
      break;
  }
}

ui::Task<void> rollback_agent_snapshot_task(int64_t version_id, db::Database database, AgentsResource agents,
                                            VersionsResource versions, ui::Signal<std::string> status,
                                            int64_t agent_id) {
  auto job = [agent_id, version_id](db::Connection& conn) {
    return backend::restore_version_by_id(conn, "agent", agent_id, version_id);
  };
  // The tag is looked up before the wait and the restarts, while the history still holds the list
  // from which the version was picked.
  const std::string tag = version_tag_of(versions.peek(), version_id);
  Status restored = co_await db::run(database, std::move(job));
  agents.restart();
  versions.restart();
  // The shared helper words both success and failure, naming the version by its tag.
  status.set(rollback_status_text(restored, tag));
}

}  // namespace kestrune::screens::agents
