// Agent rows: definition files first, then the built-in agents whose names no
// file took, then the Synthesizer. Rows replace earlier ones of their domain,
// so the last row of each domain stays.
#include "startup/seed.h"

#include "core/file_read.h"
#include "core/text.h"
#include "platform/python_env.h"
#include "startup/seed_catalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::db {

namespace fs = std::filesystem;

namespace {

// One pending agents row, whichever source it came from. The code field is optional so that "no
// code" stays distinct from an empty string.
struct AgentSeed {
  std::string name;
  std::string description;
  std::string domain;
  std::string model;
  std::string instructions;
  std::string version;
  std::optional<std::string> code;
};

// A key that is missing or holds a non-string value gives the fallback, so a half-filled
// definition still yields a row. A document whose top level is an array gives an entry built
// wholly from defaults.
std::string string_or(const nlohmann::json& doc, const char* key, std::string_view fallback) {
  if (doc.is_object()) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

AgentSeed from_definition(const nlohmann::json& doc) {
  AgentSeed a{
      .name = string_or(doc, "name", "Unknown"),
      .description = string_or(doc, "description", ""),
      .domain = string_or(doc, "domain", "core"),
      .model = string_or(doc, "model", kSeedModel),
      .instructions = string_or(doc, "instructions", ""),
      .version = string_or(doc, "version", kSeedVersion),
      .code = std::nullopt,
  };
  if (doc.is_object()) {
    if (auto it = doc.find("code"); it != doc.end() && it->is_string()) a.code = it->get<std::string>();
  }
  return a;
}

void append_definition_files(std::vector<AgentSeed>& out) {
  auto dir = platform::resolve_project_dir("config/agents");
  std::error_code ec;
  // The error_code overloads report problems in ec instead of throwing, so a missing folder simply
  // adds nothing.
  if (!dir || !fs::is_directory(*dir, ec)) return;
  fs::directory_iterator it(*dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    auto text = read_utf8_file(p);
    if (!text) continue;
    // With exceptions off, malformed JSON comes back as a discarded value, which the next line
    // skips; the remaining files are still read.
    auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) continue;
    out.push_back(from_definition(doc));
  }
}

// A named preamble file has precedence and, when unreadable, falls straight to the default text
// without trying the domain's fixed text. With no file, "vision" gets its fixed text, and
// "office_planner", which has none, gets "Default preamble".
std::string builtin_instructions(const BuiltinAgent& b) {
  if (b.preamble_file) return read_utf8_file(fs::path(*b.preamble_file)).value_or(std::string(kDefaultPreamble));
  return std::string(fixed_agent_instructions(b.domain).value_or(kDefaultPreamble));
}

AgentSeed from_builtin(const BuiltinAgent& b, std::string instructions) {
  return AgentSeed{
      .name = std::string(b.name),
      .description = std::string(b.description),
      .domain = std::string(b.domain),
      .model = std::string(b.model),
      .instructions = std::move(instructions),
      .version = std::string(kSeedVersion),
      .code = std::nullopt,
  };
}

}  // namespace

Status seed_agents(Connection& conn) {
  std::vector<AgentSeed> agents;
  append_definition_files(agents);
  for (const auto& b : builtin_agents()) {
    // Compared by exact name, not by domain. A file agent "My Chat" in domain "chat" does not hold
    // back the built-in Chat Assistant, whose later insert replaces it; a file agent named "Chat
    // Assistant" does.
    const bool taken = std::any_of(agents.begin(), agents.end(), [&](const AgentSeed& a) { return a.name == b.name; });
    if (!taken) agents.push_back(from_builtin(b, builtin_instructions(b)));
  }

  // Begun after the definition and preamble files are read, so the transaction spans no file
  // access.
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  // Added last and without the name check, so it replaces whatever a file put in the "synthesizer"
  // domain.
  agents.push_back(from_builtin(synthesizer_agent(), std::string(synthesizer_instructions())));
  for (const auto& a : agents) {
    const int64_t id = conn.next_id();
    if (auto st = execute(conn, "DELETE FROM agents WHERE domain = ?", a.domain); !st) return st;
    if (auto st = execute(conn,
                          "INSERT INTO agents (id, name, description, domain, model, instructions, version, code) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          id, a.name, a.description, a.domain, a.model, a.instructions, a.version, a.code);
        !st)
      return st;
  }
  return tx->commit();
}

}  // namespace kestrune::db
