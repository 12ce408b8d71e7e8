// The built-in cast that the seeder writes into empty catalogue tables:
// agents, native tools, tool-binding rules, supervisors with their routing
// keywords and agent assignments, and planners. Every table's order is the
// order of writing. The migrations carry a larger data seed of their own;
// this catalogue is deliberately the smaller start-up one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::db {

struct BuiltinAgent {
  std::string_view name;
  std::string_view description;
  std::string_view domain;
  std::string_view model;
  // Read relative to the working directory; none: the fixed text of the
  // domain, else "Default preamble".
  std::optional<std::string_view> preamble_file;
};

struct NativeToolSeed {
  std::string_view name;
  std::string_view description;
};

struct ToolLinkRule {
  std::string_view agent_domain;  // matches that domain and every domain it begins (SQLite LIKE)
  std::string_view tool_name;
};

struct SupervisorSeed {
  std::string_view name;
  std::string_view description;
  std::string_view domain;
  std::string_view fast_path_keywords;
  int32_t routing_priority;
  bool skip_fast_path_if_artifacts;
  std::optional<std::string_view> artifact_fast_path_keywords;
};

struct SupervisorAgentRule {
  std::string_view supervisor_domain;
  std::string_view agent_domain;
};

struct PlannerSeed {
  std::string_view name;
  std::string_view description;
  std::string_view subject;
  std::string_view domain;
};

inline constexpr std::string_view kDefaultPreamble = "Default preamble";
inline constexpr std::string_view kSeedModel = "qwen2.5:7b-instruct";
inline constexpr std::string_view kSeedVersion = "1.0.0";
inline constexpr std::string_view kNativeToolCode = "// Native Implementation";

std::span<const BuiltinAgent> builtin_agents();
const BuiltinAgent& synthesizer_agent();
// The fixed instructions of the "kestrune", "computer" and "vision" agents.
std::optional<std::string_view> fixed_agent_instructions(std::string_view domain);
std::string_view synthesizer_instructions();

std::span<const NativeToolSeed> native_tool_seeds();
std::span<const ToolLinkRule> tool_link_rules();
std::span<const SupervisorSeed> supervisor_seeds();
std::span<const SupervisorAgentRule> supervisor_agent_rules();
std::span<const PlannerSeed> planner_seeds();

// "You are the {} supervisor. ..." with the supervisor's name.
std::string supervisor_instructions(std::string_view name);
// "Plan {} tasks step by step. Use the domain '{}'." with the subject word.
std::string planner_instructions(std::string_view subject);

}  // namespace kestrune::db
