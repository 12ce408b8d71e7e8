/*
 * Turns requests captured by the fake model server into short SentChat summaries, and seeds a test
 * database with supervisors, agents and tools. A body that does not parse to an object gives a
 * default SentChat instead of an exception. The seeding side writes rows directly with SQL, takes
 * new ids from one running counter, next_, and reports failed inserts through check().
 */
#include "engine/orchestrator/engine_test_support.h"

#include <gtest/gtest.h>

namespace kestrune::testing {

using Json = nlohmann::json;

namespace {

std::string text_of(const Json& message) {
  auto c = message.find("content");
  return c != message.end() && c->is_string() ? c->get<std::string>() : std::string();
}

// ASSERT_TRUE can return only from a void function, so the methods that return an id need this
// wrapper. A failed insert marks the test as failed, but the caller still carries on.
void check(const Status& st) { ASSERT_TRUE(st) << st.error().to_string(); }

}  // namespace

SentChat read_sent_chat(const FakeRequest& request) {
  SentChat out;
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) return out;
  out.model = body.value("model", "");
  // operator[] adds a null when the key is absent, and the array test below then turns it away.
  const Json& messages = body["messages"];
  if (!messages.is_array() || messages.empty()) return out;
  size_t first = 0;
  if (messages[0].value("role", "") == "system") {
    out.system = text_of(messages[0]);
    first = 1;
  }
  out.last_user = text_of(messages.back());
  // Counts what lies between the system message and the last one: system, user, assistant, user
  // gives 4 - 1 - 1 = 2.
  out.history_turns = messages.size() - first - 1;
  return out;
}

std::vector<SentChat> sent_chats(const FakeModelServer& server) {
  std::vector<SentChat> out;
  for (const auto& r : server.requests()) {
    if (r.path == "/api/chat") out.push_back(read_sent_chat(r));
  }
  return out;
}

int64_t Catalogue::tool(const std::string& name, const std::string& description, const std::string& language) {
  auto existing = db::query_one(conn_, "SELECT id FROM tools WHERE name = ?",
                                [](const db::Row& r) { return r.i64_at(0); }, name);
  // A known name keeps its row; the description and language passed in are then ignored.
  if (existing && *existing) return **existing;
  const int64_t id = ++next_;
  check(db::execute(conn_, "INSERT INTO tools (id, name, description, code, language) VALUES (?, ?, ?, '', ?)", id,
                    name, description, language));
  return id;
}

int64_t Catalogue::supervisor(const SupervisorSpec& s, const std::vector<std::string>& tools) {
  const int64_t id = ++next_;
  check(db::execute(conn_,
                    "INSERT INTO supervisors (id, name, description, instructions, model, domain, routing_priority, "
                    "hide_evidence, bypass_synthesizer, report_style) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    id, s.domain + " supervisor", s.description, s.instructions, s.model, s.domain, s.routing_priority,
                    s.hide_evidence, s.bypass_synthesizer, s.report_style));
  if (tools.empty()) return id;
  const int64_t agent = ++next_;
  check(db::execute(conn_, "INSERT INTO agents (id, name, domain) VALUES (?, ?, ?)", agent, s.domain + " agent",
                    s.domain));
  check(db::execute(conn_, "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)", ++next_,
                    id, agent));
  for (const auto& name : tools) {
    // ++next_ and tool(name) run in an unspecified order and both may advance next_, so do not
    // rely on exact ids here.
    check(db::execute(conn_, "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", ++next_, agent,
                      tool(name)));
  }
  return id;
}

void Catalogue::synthesizer(const std::optional<std::string>& instructions, const std::optional<std::string>& model) {
  check(db::execute(conn_, "INSERT INTO agents (id, name, instructions, model, domain) VALUES (?, ?, ?, ?, ?)",
                    ++next_, "Synthesizer", instructions, model, "synthesizer"));
}

}  // namespace kestrune::testing
