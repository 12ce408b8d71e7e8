// Tool rows: Python scripts found in the tool script folders (the first
// script of a name wins), then the native tools, which replace a script of
// the same name; and the rules that bind tools to agents.
#include "startup/seed.h"

#include "backend/agents_tools.h"
#include "core/file_read.h"
#include "core/text.h"
#include "platform/python_env.h"
#include "startup/seed_catalogue.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::db {

namespace fs = std::filesystem;

namespace {

// Searched in this order within each script folder, so on a name clash "web" beats "stealth" and
// "stealth" beats "desktop". The subfolder also appears in the description and the stored path.
constexpr std::string_view kScriptSubfolders[] = {"web", "stealth", "desktop"};

// An empty script_path marks a tool with no script behind it; seed_tools turns it into a missing
// value on insert.
struct ToolSeed {
  std::string name;
  std::string description;
  std::string language;
  std::string script_path;
  std::string code;
};

// The stored script path names the script folder by its project name, not
// where it was found.
std::string folder_label(const fs::path& folder) {
  // Backslashes become slashes first, so one set of suffix tests serves Windows paths too:
  // "C:\app\src\engine\scripts" gives "src/engine/scripts". A folder matching no test gets the
  // label "tool_scripts".
  std::string text = utf8_lossy(folder.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.ends_with("/tool_scripts")) return "tool_scripts";
  if (text.ends_with("/src/engine/scripts") || text == "src/engine/scripts") return "src/engine/scripts";
  if (text == "agents-scripts" || text.ends_with("/agents-scripts")) return "agents-scripts";
  return "tool_scripts";
}

// A script that cannot be read still gets its row, with empty code.
std::string read_text_or_empty(const fs::path& p) { return read_utf8_file(p).value_or(std::string()); }

// Looks only at direct children of the subfolders. The duplicate test covers everything gathered
// so far, so a script in an earlier folder hides one of the same name in any later folder.
void append_scripts(std::vector<ToolSeed>& out) {
  for (const auto& folder : platform::find_scripts_dir()) {
    const std::string label = folder_label(folder);
    for (auto sub : kScriptSubfolders) {
      std::error_code ec;
      fs::directory_iterator it(folder / sub, ec);
      // A script folder need not have all the subfolders; one that cannot be opened is passed
      // over.
      if (ec) continue;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        const std::string file_name = p.filename().string();
        // A file name that utf8_lossy would alter is skipped, so the stored name and path always
        // match the file on disk.
        if (p.extension() != ".py" || utf8_lossy(file_name) != file_name) continue;
        // Drops the three characters of ".py": "web_search.py" has 13, leaving the 10 of
        // "web_search". The result is never empty, because a file called just ".py" has no
        // extension in std::filesystem and was skipped above.
        std::string name = file_name.substr(0, file_name.size() - 3);
        if (std::any_of(out.begin(), out.end(), [&](const ToolSeed& t) { return t.name == name; })) continue;
        out.push_back(ToolSeed{
            .name = name,
            .description = fmt::format("{} tool for {} domain", name, sub),
            .language = "python",
            .script_path = fmt::format("{}/{}/{}", label, sub, file_name),
            .code = read_text_or_empty(p),
        });
      }
    }
  }
}

}  // namespace

Status seed_tools(Connection& conn) {
  std::vector<ToolSeed> list;
  append_scripts(list);
  // Appended after the scripts and without a duplicate test; the DELETE below then removes a
  // script's row when a native tool has the same name.
  for (const auto& t : native_tool_seeds()) {
    list.push_back(ToolSeed{.name = std::string(t.name),
                            .description = std::string(t.description),
                            .language = std::string(backend::native_tool_language),
                            .script_path = {},
                            .code = std::string(kNativeToolCode)});
  }
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  for (const auto& t : list) {
    const int64_t id = conn.next_id();
    if (auto st = execute(conn, "DELETE FROM tools WHERE name = ?", t.name); !st) return st;
    const std::optional<std::string> script_path =
        t.script_path.empty() ? std::nullopt : std::optional<std::string>(t.script_path);
    if (auto st = execute(conn,
                          "INSERT INTO tools (id, name, description, language, script_path, code, version) VALUES (?, "
                          "?, ?, ?, ?, ?, ?)",
                          id, t.name, t.description, t.language, script_path, t.code, kSeedVersion);
        !st)
      return st;
  }
  return tx->commit();
}

// Needs the agents and tools tables filled beforehand, since both ends of each link are looked up
// by text.
Status seed_agent_tools(Connection& conn) {
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  for (const auto& rule : tool_link_rules()) {
    auto agents = agent_ids_of_domain(conn, rule.agent_domain);
    if (!agents) return agents.error();
    auto tool = query_one(
        conn, "SELECT id FROM tools WHERE name = ? LIMIT 1", [](const Row& r) { return r.i64_at(0); }, rule.tool_name);
    if (!tool) return tool.error();
    // A tool with no row is not a failure, unlike a failed query: without an http_request script,
    // for instance, that rule may simply find nothing.
    if (!*tool) continue;
    for (int64_t agent : *agents) {
      // An agent may be reached by overlapping rules, so a link that breaks a uniqueness
      // constraint is ignored.
      if (auto st = execute(conn, "INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)",
                            conn.next_id(), agent, **tool);
          !st)
        return st;
    }
  }
  return tx->commit();
}

// The pattern is the domain plus "%": "office" becomes "office%", which finds "office_planner". An
// empty domain would give "%" and match every agent that has a domain, so callers must pass a real
// one.
Result<std::vector<int64_t>> agent_ids_of_domain(Connection& conn, std::string_view domain) {
  return query(
      conn, "SELECT id FROM agents WHERE domain = ? OR domain LIKE ?", [](const Row& r) { return r.i64_at(0); }, domain,
      fmt::format("{}%", domain));
}

}  // namespace kestrune::db
