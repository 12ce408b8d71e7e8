/*
 * Reads and writes agents, tools and the links between them, and converts an agent to and from its
 * JSON snapshot. Row queries share two decoders that look columns up by name, so each SELECT has
 * to yield the names its decoder asks for. An agent's tool names are not in its row: the listing
 * functions fill them in with further queries. Snapshots are read through a small reader that
 * remembers the first failure, which is checked once after the fields have been read. Database
 * failures are passed up to the caller as error results.
 */
#include "backend/agents_tools.h"

#include "backend/row_decode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unordered_map>

namespace kestrune::backend {

namespace {

using ordered_json = nlohmann::ordered_json;

// Leaves `tools` and `source_files` empty, as the row has neither; callers that need tool names
// add them afterwards. A NULL code stays absent, while the other nullable texts get a default.
AgentInfo read_agent(RowDecoder& r) {
  AgentInfo a;
  a.id = r.i64("id");
  a.name = r.text("name");
  a.description = r.text_or("description", "");
  a.instructions = r.text_or("instructions", "");
  a.model = r.text_or("model", "");
  a.domain = r.text_or("domain", "");
  a.version = r.text_or("version", "");
  a.code = r.opt_text("code");
  a.response_format = r.text_or("response_format", "json");
  return a;
}

// Unlike an agent's code, a NULL tool code becomes an empty string. The script path and required
// intent stay optional, so NULL can still be told from a stored value.
ToolRecord read_tool(RowDecoder& r) {
  return ToolRecord{
      .id = r.i64("id"),
      .name = r.text("name"),
      .description = r.text_or("description", ""),
      .code = r.text_or("code", ""),
      .language = r.text_or("language", ""),
      .script_path = r.opt_text("script_path"),
      .required_intent = r.opt_text("required_intent"),
      .safety_level = r.text_or("safety_level", "standard"),
      .version = r.text_or("version", ""),
  };
}

// JSON kinds named as a reader of the snapshot reports them.
std::string kind_of(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::null:
      return "null";
    case ordered_json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case ordered_json::value_t::string:
      return fmt::format("string {}", v.dump());
    case ordered_json::value_t::array:
      return "sequence";
    case ordered_json::value_t::object:
      return "map";
    // The numeric types end up here, so 7 reads as "number 7" and 1.5 as "number 1.5".
    default:
      return fmt::format("number {}", v.dump());
  }
}

// Reads typed fields from one JSON object. A failed read records an error and returns an empty
// value, so a caller can read field after field and test error() once at the end; values read
// before that test may be placeholders. The document is held by reference and must outlive the
// reader.
class SnapshotReader {
 public:
  explicit SnapshotReader(const ordered_json& doc) : doc_(doc) {}

  // Returns null for a missing key, and records an error only when the key is required. A key that
  // is present with a JSON null still gives a pointer, so callers must deal with null themselves.
  const ordered_json* field(std::string_view key, bool required) {
    auto it = doc_.find(std::string(key));
    if (it == doc_.end()) {
      if (required) fail(fmt::format("missing field `{}`", key));
      return nullptr;
    }
    return &*it;
  }
  std::string text(std::string_view key) {
    const auto* v = field(key, true);
    if (!v) return {};
    if (!v->is_string()) {
      fail(fmt::format("invalid type: {}, expected a string for field `{}`", kind_of(*v), key));
      return {};
    }
    return v->get<std::string>();
  }
  std::vector<std::string> texts(std::string_view key) {
    const auto* v = field(key, true);
    if (!v) return {};
    if (!v->is_array()) {
      fail(fmt::format("invalid type: {}, expected a sequence for field `{}`", kind_of(*v), key));
      return {};
    }
    std::vector<std::string> out;
    for (const auto& item : *v) {
      if (!item.is_string()) {
        fail(fmt::format("invalid type: {}, expected a string in field `{}`", kind_of(item), key));
        // One wrong item discards the whole list, including the strings already collected.
        return {};
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  int64_t integer(std::string_view key) {
    const auto* v = field(key, true);
    if (!v) return 0;
    // The library counts unsigned values as integers too, so those above INT64_MAX need their own
    // test: 9223372036854775808 is refused here instead of wrapping to a negative number. A float
    // such as 7.0 is refused as well.
    if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX)) {
      fail(fmt::format("invalid type: {}, expected i64 for field `{}`", kind_of(*v), key));
      return 0;
    }
    return v->get<int64_t>();
  }
  // Missing and null both mean absent; a value of another type is still an error, raised by
  // text().
  std::optional<std::string> optional_text(std::string_view key) {
    const auto* v = field(key, false);
    if (!v || v->is_null()) return std::nullopt;
    return text(key);
  }
  // The fallback covers a missing key only. An explicit null goes on to text() and is reported as
  // a wrong type.
  std::string text_or(std::string_view key, std::string_view fallback) {
    if (!field(key, false)) return std::string(fallback);
    return text(key);
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  void fail(std::string message) {
    // Keeps the first message, so the error reported is the earliest in reading order.
    if (!error_) error_ = Error(std::move(message));
  }
  const ordered_json& doc_;
  std::optional<Error> error_;
};

// The alias on the cast keeps the column name `code`, which read_agent looks up.
constexpr std::string_view kAgentColumns =
    "SELECT id, name, description, instructions, model, domain, version, CAST(code AS TEXT) as code, "
    "response_format FROM agents";

constexpr std::string_view kToolColumns =
    "SELECT id, name, description, CAST(code AS TEXT) as code, language, script_path, required_intent, "
    "safety_level, version FROM tools";

}  // namespace

ordered_json agent_info_to_json(const AgentInfo& a) {
  ordered_json j = ordered_json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["description"] = a.description;
  j["tools"] = a.tools;
  j["instructions"] = a.instructions;
  j["model"] = a.model;
  j["domain"] = a.domain;
  j["version"] = a.version;
  // Writes null instead of dropping the key, so the snapshot has the same keys for every agent.
  j["code"] = a.code ? ordered_json(*a.code) : ordered_json(nullptr);
  j["source_files"] = a.source_files;
  j["response_format"] = a.response_format;
  return j;
}

// Syntax errors from the parser become an Error here instead of an exception. The fields are read
// in declaration order, which settles the error reported: `{}` gives "missing field `id`" even
// though other fields are missing too. Unknown keys are ignored.
Result<AgentInfo> agent_info_from_json(std::string_view text) {
  ordered_json doc;
  try {
    doc = ordered_json::parse(text);
  } catch (const ordered_json::parse_error& e) {
    return Error(e.what());
  }
  if (!doc.is_object()) return Error(fmt::format("invalid type: {}, expected struct AgentInfo", kind_of(doc)));
  SnapshotReader r(doc);
  AgentInfo a;
  a.id = r.integer("id");
  a.name = r.text("name");
  a.description = r.text("description");
  a.tools = r.texts("tools");
  a.instructions = r.text("instructions");
  a.model = r.text("model");
  a.domain = r.text("domain");
  a.version = r.text("version");
  a.code = r.optional_text("code");
  a.source_files = r.texts("source_files");
  a.response_format = r.text_or("response_format", "json");
  // Must come before the agent is returned, since a failed read has left an empty or zero value in
  // it.
  if (r.error()) return *r.error();
  return a;
}

Result<std::vector<AgentToolLink>> list_agent_tool_links(db::Connection& conn) {
  return query_rows(conn,
                    "SELECT at.agent_id, at.tool_id, t.name\n"
                    "         FROM agent_tools at\n"
                    "         JOIN tools t ON t.id = at.tool_id",
                    [](RowDecoder& r) {
                      return AgentToolLink{
                          .agent_id = r.i64("agent_id"), .tool_id = r.i64("tool_id"), .tool_name = r.text("name")};
                    });
}

// Uses two queries however many agents there are: one for the agents and one for all links, which
// are then grouped by agent id. Names keep the order of the link query, and an agent without links
// keeps an empty list.
Result<std::vector<AgentInfo>> list_agents(db::Connection& conn) {
  auto agents = query_rows(conn, kAgentColumns, read_agent);
  if (!agents) return agents.error();
  auto links = list_agent_tool_links(conn);
  if (!links) return links.error();
  std::unordered_map<int64_t, std::vector<std::string>> by_agent;
  for (auto& link : *links) by_agent[link.agent_id].push_back(std::move(link.tool_name));
  for (auto& a : *agents) {
    if (auto it = by_agent.find(a.id); it != by_agent.end()) a.tools = std::move(it->second);
  }
  return agents;
}

// The outer optional tells whether the domain has an agent, the inner ones whether that agent's
// columns are NULL.
Result<std::optional<AgentPrompt>> find_agent_prompt(db::Connection& conn, std::string_view domain) {
  return query_first_row(
      conn, "SELECT instructions, model FROM agents WHERE domain = ? LIMIT 1",
      [](RowDecoder& r) {
        return AgentPrompt{r.opt_text("instructions"), r.opt_text("model")};
      },
      domain);
}

Result<std::vector<ToolRecord>> list_tools(db::Connection& conn) { return query_rows(conn, kToolColumns, read_tool); }

// Two agents of one supervisor may share a tool and would yield it twice through the join, hence
// the DISTINCT.
Result<std::vector<ToolRecord>> tools_for_supervisor(db::Connection& conn, int64_t supervisor_id) {
  return query_rows(conn,
                    "SELECT DISTINCT t.id, t.name, t.description, CAST(t.code AS TEXT) as code, t.language, "
                    "t.script_path, t.required_intent, t.safety_level, t.version \n"
                    "         FROM tools t\n"
                    "         JOIN agent_tools at ON t.id = at.tool_id\n"
                    "         JOIN supervisor_agents sa ON at.agent_id = sa.agent_id\n"
                    "         WHERE sa.supervisor_id = ?",
                    read_tool, supervisor_id);
}

// Runs one more query per agent to fetch its tool names. If one of them fails, the whole call
// fails and no partial list is returned.
Result<std::vector<AgentInfo>> agents_for_supervisor(db::Connection& conn, int64_t supervisor_id) {
  auto agents = query_rows(conn,
                           "SELECT a.id, a.name, a.description, a.instructions, a.model, a.domain, a.version, "
                           "CAST(a.code AS TEXT) as code, a.response_format \n"
                           "         FROM agents a\n"
                           "         JOIN supervisor_agents sa ON a.id = sa.agent_id\n"
                           "         WHERE sa.supervisor_id = ?",
                           read_agent, supervisor_id);
  if (!agents) return agents.error();
  for (auto& a : *agents) {
    auto names = query_rows(
        conn,
        "SELECT t.name FROM tools t \n"
        "             JOIN agent_tools at ON t.id = at.tool_id \n"
        "             WHERE at.agent_id = ?",
        [](RowDecoder& r) { return r.text("name"); }, a.id);
    if (!names) return names.error();
    a.tools = std::move(*names);
  }
  return agents;
}

// Eight values follow for nine placeholders; the helper supplies the new id for the first, so the
// values must stay in column order after `id`.
Result<int64_t> create_agent(db::Connection& conn, std::string_view model) {
  return insert_with_new_id(conn,
                            "INSERT INTO agents (id, name, description, instructions, model, domain, version, code, "
                            "response_format) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            "New Agent", "A new custom agent", "", model, "core", "1.0.0", "", "json");
}

Status update_agent_fields(db::Connection& conn, const AgentInfo& a) {
  if (auto st = db::execute(conn,
                            "UPDATE agents SET name = ?, description = ?, instructions = ?, model = ?, domain = ?, "
                            "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                            a.name, a.description, a.instructions, a.model, a.domain, a.id);
      !st) {
    return st;
  }
  // An UPDATE that matches no row still succeeds, so the change count is what reveals an unknown
  // id. It has to be read before another statement runs on this connection.
  if (conn.changes() == 0) return Error(fmt::format("no agent with id {}", a.id));
  return ok();
}

// The id is new on each call, so ignoring a repeated pair rests on a uniqueness rule over agent_id
// and tool_id in the table.
Status bind_agent_tool(db::Connection& conn, int64_t agent_id, int64_t tool_id) {
  const int64_t id = conn.next_id();
  return db::execute(conn, "INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", id, agent_id,
                     tool_id);
}

// Removing a pair that is not bound gives false, not an error.
Result<bool> unbind_agent_tool(db::Connection& conn, int64_t agent_id, int64_t tool_id) {
  if (auto st = db::execute(conn, "DELETE FROM agent_tools WHERE agent_id = ? AND tool_id = ?", agent_id, tool_id);
      !st) {
    return st.error();
  }
  return conn.changes() > 0;
}

Result<int64_t> create_tool(db::Connection& conn) {
  // An empty optional, whereas the script path is stored as an empty string.
  const std::optional<std::string> no_intent;
  return insert_with_new_id(conn,
                            "INSERT INTO tools (id, name, description, code, language, script_path, required_intent, "
                            "safety_level, version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            "New Tool", "A new native tool", "", native_tool_language, "", no_intent, "standard",
                            "1.0.0");
}

}  // namespace kestrune::backend
