/*
 * Scripts the model side of the planned-road tests and fills the catalogue tables they run on.
 * Each chat request is sorted into a ModelCall kind by fixed phrases in its text, recorded, and
 * answered from the script for that kind. The script lives in a mutex-guarded state shared by all
 * copies of a ScriptedModel, so a test can go on adding replies and reading requests after
 * install. The sorting depends on the engine's prompt wording: if a phrase changes there, its
 * calls fall through to another kind.
 */
#include "engine/engine_test_support.h"

#include <gtest/gtest.h>

namespace kestrune::testing {

using Json = nlohmann::json;

namespace {

std::string text_of(const Json& message) {
  auto c = message.find("content");
  return c != message.end() && c->is_string() ? c->get<std::string>() : std::string();
}

// A void wrapper, because ASSERT cannot be used directly in Catalogue methods that return an id. A
// failure is recorded, but the calling method carries on with its next insert.
void check(const Status& st) { ASSERT_TRUE(st) << st.error().to_string(); }

}  // namespace

// Takes the last message whatever its role, and gives "" when the list or a string content is
// missing.
std::string last_user_text(const nlohmann::ordered_json& body) {
  auto m = body.find("messages");
  if (m == body.end() || !m->is_array() || m->empty()) return "";
  const auto& last = m->back();
  auto c = last.find("content");
  return c != last.end() && c->is_string() ? c->get<std::string>() : std::string();
}

ModelCall classify_model_call(const nlohmann::ordered_json& body) {
  std::string system;
  auto m = body.find("messages");
  if (m != body.end() && m->is_array() && !m->empty() && (*m)[0].value("role", "") == "system") {
    system = (*m)[0].value("content", "");
  }
  const std::string last = last_user_text(body);
  // The order of the tests matters: phrases in the last message are tried before the planner's
  // phrase in the system text, so a step turn sent with "COORDINATION PROTOCOL" in its system text
  // still counts as StepTurn.
  if (system == "You are a specialized agent selector.") return ModelCall::Selector;
  if (last.find("═══ TRUTH CONTRACT (V3.3) ═══") != std::string::npos) return ModelCall::StepTurn;
  if (last.find("INSTRUCTION: Synthesize a professional, 1-sentence summary") != std::string::npos) {
    return ModelCall::StepSynthesis;
  }
  if (last.find("ARCHITECTURE V3.6: CONVERSATIONAL ALIGNMENT") != std::string::npos) return ModelCall::FinalSynthesis;
  if (system.find("COORDINATION PROTOCOL") != std::string::npos) return ModelCall::Planner;
  return ModelCall::Other;
}

ScriptedModel::ScriptedModel() : state_(std::make_shared<State>()) {}

void ScriptedModel::push(ModelCall kind, FakeReply reply) {
  std::lock_guard lock(state_->mu);
  state_->queued[kind].push_back(std::move(reply));
}

void ScriptedModel::set_default(ModelCall kind, FakeReply reply) {
  std::lock_guard lock(state_->mu);
  state_->defaults[kind] = std::move(reply);
}

FakeReply ScriptedModel::answer(const nlohmann::ordered_json& body) const {
  const ModelCall kind = classify_model_call(body);
  std::lock_guard lock(state_->mu);
  // Recorded before a reply is looked up, so requests() also shows calls that nothing was scripted
  // for.
  state_->seen.emplace_back(kind, body);
  auto& queue = state_->queued[kind];
  // Queued replies are used up in push order, while the default is copied and stays. With "a" and
  // "b" pushed and "d" as default, four calls get a, b, d, d.
  if (!queue.empty()) {
    FakeReply reply = std::move(queue.front());
    queue.erase(queue.begin());
    return reply;
  }
  auto d = state_->defaults.find(kind);
  if (d != state_->defaults.end()) return d->second;
  return FakeReply::json(R"({"error":"nothing scripted"})", 500);
}

std::vector<nlohmann::ordered_json> ScriptedModel::requests(ModelCall kind) const {
  std::lock_guard lock(state_->mu);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& [k, body] : state_->seen) {
    if (k == kind) out.push_back(body);
  }
  return out;
}

std::vector<nlohmann::ordered_json> ScriptedModel::synthesis_requests() const {
  auto out = requests(ModelCall::StepSynthesis);
  // Grouped by kind, so the order across the two groups is not the order of arrival.
  for (auto& body : requests(ModelCall::FinalSynthesis)) out.push_back(std::move(body));
  return out;
}

void ScriptedModel::install(FakeModelServer& server) const {
  // The handler holds a copy that shares the state, so it stays usable if the original
  // ScriptedModel is destroyed before the server.
  ScriptedModel self = *this;
  server.on([self](const FakeRequest& request) -> std::optional<FakeReply> {
    if (request.path != "/api/chat") return std::nullopt;
    return self.answer(nlohmann::ordered_json::parse(request.body, nullptr, false));
  });
}

SentChat read_sent_chat(const FakeRequest& request) {
  SentChat out;
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) return out;
  out.model = body.value("model", "");
  // On this non-const object a missing key is inserted as null, which the array test below then
  // turns away.
  const Json& messages = body["messages"];
  if (!messages.is_array() || messages.empty()) return out;
  size_t first = 0;
  if (messages[0].value("role", "") == "system") {
    out.system = text_of(messages[0]);
    first = 1;
  }
  out.last_user = text_of(messages.back());
  // Counts single messages between the system text and the last one: system, user, assistant, user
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
  auto existing = db::query_one(
      conn_, "SELECT id FROM tools WHERE name = ?", [](const db::Row& r) { return r.i64_at(0); }, name);
  // A tool name is reused across supervisors; the description and language passed for an existing
  // name are ignored.
  if (existing && *existing) return **existing;
  const int64_t id = conn_.next_id();
  check(db::execute(conn_, "INSERT INTO tools (id, name, description, code, language) VALUES (?, ?, ?, '', ?)", id,
                    name, description, language));
  return id;
}

int64_t Catalogue::supervisor(const SupervisorSpec& s, const std::vector<std::string>& tools) {
  const int64_t id = conn_.next_id();
  check(db::execute(conn_,
                    "INSERT INTO supervisors (id, name, description, instructions, model, domain, routing_priority, "
                    "hide_evidence, bypass_synthesizer, report_style) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    id, s.domain + " supervisor", s.description, s.instructions, s.model, s.domain, s.routing_priority,
                    s.hide_evidence, s.bypass_synthesizer, s.report_style));
  // Without tools the supervisor gets no agent at all. Otherwise the links run supervisor, agent,
  // tool, and each row is inserted before the link that names its id.
  if (tools.empty()) return id;
  const int64_t agent = conn_.next_id();
  check(db::execute(conn_, "INSERT INTO agents (id, name, domain) VALUES (?, ?, ?)", agent, s.domain + " agent",
                    s.domain));
  check(db::execute(conn_, "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (?, ?, ?)",
                    conn_.next_id(), id, agent));
  for (const auto& name : tools) {
    check(db::execute(conn_, "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (?, ?, ?)", conn_.next_id(), agent,
                      tool(name)));
  }
  return id;
}

void Catalogue::synthesizer(const std::optional<std::string>& instructions, const std::optional<std::string>& model) {
  check(db::execute(conn_, "INSERT INTO agents (id, name, instructions, model, domain) VALUES (?, ?, ?, ?, ?)",
                    conn_.next_id(), "Synthesizer", instructions, model, "synthesizer"));
}

}  // namespace kestrune::testing
