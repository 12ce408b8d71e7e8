// Agents with the names of their bound tools, and tool rows: the shapes in
// which agents and tools travel through the system. Reads follow the table's
// natural order; NULL texts read as the documented defaults.
#pragma once

#include "core/error.h"
#include "db/connection.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

// The `language` of a tool built into the program (as opposed to "python").
inline constexpr std::string_view native_tool_language = "native";

struct AgentInfo {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::vector<std::string> tools;
  std::string instructions;
  std::string model;
  std::string domain;
  std::string version;
  std::optional<std::string> code;
  std::vector<std::string> source_files;
  std::string response_format = "json";

  friend bool operator==(const AgentInfo&, const AgentInfo&) = default;
};

// The snapshot form: exactly the eleven fields, in declaration order; an
// absent code is null.
nlohmann::ordered_json agent_info_to_json(const AgentInfo& agent);
// Reads that form back: code may be missing or null, response_format missing
// ("json"); every other field is required. Errors name the field.
Result<AgentInfo> agent_info_from_json(std::string_view text);

struct ToolRecord {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string code;
  std::string language;
  std::optional<std::string> script_path;
  std::optional<std::string> required_intent;
  std::string safety_level = "standard";
  std::string version;

  friend bool operator==(const ToolRecord&, const ToolRecord&) = default;
};

Result<std::vector<AgentInfo>> list_agents(db::Connection& conn);

// The prompt columns of an agent row, as stored.
struct AgentPrompt {
  std::optional<std::string> instructions;
  std::optional<std::string> model;
};
// Those of one agent of the domain (the first the database yields); none when
// the domain has no agent.
Result<std::optional<AgentPrompt>> find_agent_prompt(db::Connection& conn, std::string_view domain);
Result<std::vector<ToolRecord>> list_tools(db::Connection& conn);
// Tools bound to any agent of the supervisor, each once.
Result<std::vector<ToolRecord>> tools_for_supervisor(db::Connection& conn, int64_t supervisor_id);
Result<std::vector<AgentInfo>> agents_for_supervisor(db::Connection& conn, int64_t supervisor_id);

// A new agent with the workshop's defaults ("New Agent", domain "core",
// version "1.0.0", empty instructions and code, "json"); returns its id.
Result<int64_t> create_agent(db::Connection& conn, std::string_view model);
// Writes only the five fields a person edits (name, description,
// instructions, model, domain) and updated_at: version, code and the response
// format stay as stored, so a save from an older copy cannot undo a publish.
// An unknown id is an error.
Status update_agent_fields(db::Connection& conn, const AgentInfo& agent);

// One bound pair, with the tool's current name. Same order as `tools` of
// list_agents.
struct AgentToolLink {
  int64_t agent_id = 0;
  int64_t tool_id = 0;
  std::string tool_name;
  friend bool operator==(const AgentToolLink&, const AgentToolLink&) = default;
};
Result<std::vector<AgentToolLink>> list_agent_tool_links(db::Connection& conn);
// Binding a pair that is bound already changes nothing and is no error.
Status bind_agent_tool(db::Connection& conn, int64_t agent_id, int64_t tool_id);
// True when a row went.
Result<bool> unbind_agent_tool(db::Connection& conn, int64_t agent_id, int64_t tool_id);

// A new native tool with the workshop's defaults ("New Tool", empty code and
// script path, no intent keywords, "standard", "1.0.0"); returns its id.
Result<int64_t> create_tool(db::Connection& conn);

}  // namespace kestrune::backend
