// Shared pieces of the engine's planned-road tests: running a coroutine to
// completion, reading what the fake model server was sent, and a small
// catalogue builder (supervisors whose agents carry named tools).
#pragma once

#include "backend/agents_tools.h"
#include "db/connection.h"
#include "fixtures/fake_model_server.h"
#include "tools/common/tool_result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// Runs one awaitable on a fresh io_context. (co_spawn's own completion handler
// wants a default-constructible value, which Result is not.)
template <class T>
T run_coro(boost::asio::awaitable<T> op) {
  boost::asio::io_context io;
  std::optional<T> out;
  auto body = [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); };
  boost::asio::co_spawn(io, body(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

inline void run_coro(boost::asio::awaitable<void> op) {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, std::move(op), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
}

// The parts of one recorded /api/chat request.
struct SentChat {
  std::string model;
  std::string system;     // empty without a preamble
  std::string last_user;  // text of the new user message
  size_t history_turns = 0;
};
SentChat read_sent_chat(const FakeRequest& request);
std::vector<SentChat> sent_chats(const FakeModelServer& server);

struct SupervisorSpec {
  std::string domain;
  int routing_priority = 0;
  std::optional<std::string> description = std::nullopt;
  std::optional<std::string> instructions = std::nullopt;
  std::optional<std::string> model = std::nullopt;
  bool hide_evidence = false;
  bool bypass_synthesizer = false;
  std::optional<std::string> report_style = "detailed";
};

// Model calls of the planned road, told apart by what they send.
enum class ModelCall { Selector, Planner, StepTurn, StepSynthesis, FinalSynthesis, Other };
ModelCall classify_model_call(const nlohmann::ordered_json& body);
std::string last_user_text(const nlohmann::ordered_json& body);

// Answers per kind of call: queued replies first, then the kind's default,
// else HTTP 500. Copies share one script; safe across the server's threads.
class ScriptedModel {
 public:
  ScriptedModel();
  void push(ModelCall kind, FakeReply reply);
  void push(ModelCall kind, const std::string& content) { push(kind, FakeReply::chat(content)); }
  void set_default(ModelCall kind, FakeReply reply);
  void set_default(ModelCall kind, const std::string& content) { set_default(kind, FakeReply::chat(content)); }
  FakeReply answer(const nlohmann::ordered_json& body) const;
  std::vector<nlohmann::ordered_json> requests(ModelCall kind) const;
  // The step synthesis requests, then the final synthesis ones.
  std::vector<nlohmann::ordered_json> synthesis_requests() const;
  // For a FakeModelServer without a harness: answers its /api/chat requests.
  void install(FakeModelServer& server) const;

 private:
  struct State {
    std::mutex mu;
    std::map<ModelCall, std::vector<FakeReply>> queued;
    std::map<ModelCall, FakeReply> defaults;
    std::vector<std::pair<ModelCall, nlohmann::ordered_json>> seen;
  };
  std::shared_ptr<State> state_;
};

// A stand-in for the tool runtime: answers per tool name (a fixed output by
// default) and records every call with its input.
struct ScriptedTools {
  struct Call {
    std::string tool;
    nlohmann::ordered_json input;
  };
  std::map<std::string, std::function<tools::ToolResult(const nlohmann::ordered_json&)>> answers;
  std::vector<Call> calls;

  void answer(const std::string& tool, tools::ToolResult result) {
    answers[tool] = [result](const nlohmann::ordered_json&) { return result; };
  }
  // The runner to hand to the engine; the record outlives it.
  auto runner() {
    return [this](backend::ToolRecord tool, nlohmann::ordered_json input) -> boost::asio::awaitable<tools::ToolResult> {
      calls.push_back({tool.name, input});
      auto it = answers.find(tool.name);
      if (it == answers.end()) co_return tools::ToolResult("ok from " + tool.name);
      co_return it->second(input);
    };
  }
};

class Catalogue {
 public:
  explicit Catalogue(db::Connection& conn) : conn_(conn) {}
  // A supervisor with one agent of its own carrying the named tools (created as needed).
  int64_t supervisor(const SupervisorSpec& spec, const std::vector<std::string>& tools = {});
  int64_t tool(const std::string& name, const std::string& description = "does things",
               const std::string& language = "native");
  void synthesizer(const std::optional<std::string>& instructions, const std::optional<std::string>& model);

 private:
  db::Connection& conn_;
};

}  // namespace kestrune::testing
