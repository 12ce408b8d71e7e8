/*
 * Sends chat calls to the model server and turns every outcome into reply text or an error
 * message. The blocking and coroutine forms share one path: chat_request_body writes the JSON,
 * chat_request wraps it with limits and time-outs, and read_reply sorts transport failures from
 * answers. Answers then go to read_chat_reply, which checks status, server error and content in
 * that order. The calls are const and read the client's URL and time-outs, so a coroutine needs
 * its Client alive until it finishes.
 */
#include "llm/client.h"

#include "core/unicode_text.h"
#include "net/async_http.h"
#include "net/http.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace kestrune::llm {

namespace {

using Json = nlohmann::ordered_json;

// An estimate for reserve, not a limit: 1 covers the newline joining texts, 3 the quotes and comma
// of an image, 64 the JSON around the message. Escapes can exceed it, and the string then grows.
size_t message_bytes(const UserTurn& turn) {
  size_t n = 0;
  for (const auto& part : turn.parts) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      n += t->text.size() + 1;
    } else {
      n += std::get<ImagePart>(part).base64.size() + 3;
    }
  }
  return n + 64;
}

size_t history_bytes(const History& history) {
  size_t n = 0;
  for (const auto& turn : history) {
    if (const auto* a = std::get_if<AssistantTurn>(&turn)) {
      n += a->text.size() + 64;
    } else {
      n += message_bytes(std::get<UserTurn>(turn));
    }
  }
  return n;
}

// A JSON string of `text`, as nlohmann's dump writes it (no ASCII escaping).
// Texts from files and models may hold invalid UTF-8: those go through
// nlohmann's own writer, which sends U+FFFD rather than fail the call.
void append_json_text(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The unsigned type matters here: bytes of multi-byte characters are 0x80 or more and stay in
    // the run, where a signed char would look like a control character.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the plain stretch before the escape in one go. For a"b this appends a, sets run to 2,
    // writes the escaped quote, and the append after the loop adds b.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Leaves the object open so that a user message can still add its images; the caller writes the
// closing brace. The role goes in unescaped, so it must be plain text such as "user".
void append_message(std::string& out, std::string_view role, std::string_view content) {
  out += R"({"role":")";
  out += role;
  out += R"(","content":)";
  append_json_text(out, content);
}

void append_user_message(std::string& out, const UserTurn& turn) {
  std::string text;
  bool first = true;
  for (const auto& part : turn.parts) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      // Tests a flag rather than an empty text, so an empty first part still counts: "" and "a"
      // give "\na".
      if (!first) text += '\n';
      text += t->text;
      first = false;
    }
  }
  append_message(out, "user", text);
  bool images = false;
  for (const auto& part : turn.parts) {
    const auto* image = std::get_if<ImagePart>(&part);
    if (!image) continue;
    // The first image opens the array and later ones add a comma, so a turn without images has no
    // "images" key. Images sit apart from the content, so their position among the text parts is
    // not sent.
    out += images ? "," : R"(,"images":[)";
    append_json_text(out, image->base64);
    images = true;
  }
  if (images) out += ']';
  out += '}';
}

}  // namespace

// Written straight into the text: the body carries the whole history and the
// agent's preamble on every call, which a JSON tree would copy twice more.
std::string chat_request_body(const Agent& agent, const History& history, const UserTurn& message) {
  std::string out;
  out.reserve(256 + agent.preamble.size() + message_bytes(message) + history_bytes(history));
  out += R"({"model":)";
  append_json_text(out, agent.model);
  out += R"(,"messages":[)";
  bool first = true;
  auto next = [&] {
    if (!first) out += ',';
    first = false;
  };
  // With an empty preamble there is no system message, and next() then puts no comma before the
  // first turn.
  if (!agent.preamble.empty()) {
    next();
    append_message(out, "system", agent.preamble);
    out += '}';
  }
  for (const auto& turn : history) {
    next();
    if (const auto* a = std::get_if<AssistantTurn>(&turn)) {
      append_message(out, "assistant", a->text);
      out += '}';
    } else {
      append_user_message(out, std::get<UserTurn>(turn));
    }
  }
  next();
  append_user_message(out, message);
  out += R"(],"stream":false})";
  return out;
}

Result<std::string> read_chat_reply(long status, std::string_view body) {
  // Malformed input gives a discarded value instead of an exception. It is not an object, so the
  // error lookup below passes over it.
  Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  std::string server_error;
  if (json.is_object()) {
    auto e = json.find("error");
    if (e != json.end()) server_error = e->is_string() ? e->get<std::string>() : e->dump();
  }
  // Checked before the JSON itself, so that a plain-text or HTML error page is still reported with
  // its status and up to 300 bytes of its body.
  if (status < 200 || status >= 300) {
    if (server_error.empty()) server_error = std::string(body.substr(0, 300));
    return Error(fmt::format("model server answered HTTP {}: {}", status, server_error));
  }
  // A successful status can still carry an error, which takes precedence over any message content.
  if (!server_error.empty()) return Error("model server error: " + server_error);
  if (json.is_discarded()) return Error("unreadable answer from the model server: not JSON");
  if (json.is_object()) {
    auto m = json.find("message");
    if (m != json.end() && m->is_object()) {
      auto c = m->find("content");
      if (c != m->end() && c->is_string()) return strip_reasoning(c->get<std::string>());
    }
  }
  return Error("unreadable answer from the model server: no message content");
}

std::string model_timeout_message(long timeout_ms) {
  // 90000 reads as "90 seconds", while 1500 stays "1500 ms" rather than losing its fraction.
  if (timeout_ms % 1000 == 0) {
    return fmt::format("The model did not answer within {} seconds (the model time-out of the settings).",
                       timeout_ms / 1000);
  }
  return fmt::format("The model did not answer within {} ms (the model time-out of the settings).", timeout_ms);
}

// Trailing slashes go because chat_request appends a path that starts with one.
Client::Client(std::string base_url) : base_url_(std::move(base_url)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

net::HttpRequest Client::chat_request(std::string body) const {
  net::HttpRequest req;
  req.method = "POST";
  req.url = base_url_ + "/api/chat";
  // A loopback transfer gains nothing from compression, and a server that
  // compresses (brotli) spends milliseconds on every reply.
  req.headers = {{"Content-Type", "application/json"}, {"Accept-Encoding", "identity"}};
  req.body = std::move(body);
  req.connect_timeout_ms = connect_timeout_ms;
  req.total_timeout_ms = reply_timeout_ms;
  req.max_body_bytes = kMaxModelReplyBytes;
  return req;
}

// The order of the tests decides the message: cancellation first, then the reply deadline, a
// cut-off reply, and last an unreachable server with the transport's own error as the cause.
Result<std::string> Client::read_reply(Result<net::HttpResponse> resp, net::HttpFailure failure,
                                       std::chrono::steady_clock::time_point started) const {
  if (!resp) {
    if (failure == net::HttpFailure::kCancelled) return Error("model call cancelled");
    // A connect time-out is the server's absence, not a slow answer.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Both time-outs arrive as kTimedOut, so elapsed time tells them apart, with 100 ms of slack
    // for a timer that fires early. With a 30000 ms limit, a connect time-out at 5000 ms falls
    // through to "not reachable", while 29950 ms counts as the model's.
    if (failure == net::HttpFailure::kTimedOut && reply_timeout_ms > 0 && waited.count() + 100 >= reply_timeout_ms) {
      return Error(model_timeout_message(reply_timeout_ms));
    }
    if (failure == net::HttpFailure::kCutShort) {
      return Error(std::string(kReplyCutShortMessage));
    }
    return std::move(resp).error().context("model server not reachable at " + base_url_);
  }
  // Must come before parsing, since a body cut at the limit would otherwise be reported as not
  // being JSON. The shift turns bytes into MiB, here 64.
  if (resp->truncated) {
    return Error(fmt::format("unreadable answer from the model server: larger than {} MiB", kMaxModelReplyBytes >> 20));
  }
  return read_chat_reply(resp->status, resp->body);
}

Result<std::string> Client::send(std::string body, const std::atomic<bool>* cancel) const {
  net::HttpRequest req = chat_request(std::move(body));
  req.cancel = cancel;
  net::HttpFailure failure = net::HttpFailure::kNone;
  // Taken right before the transfer, because read_reply compares the time since then with the
  // reply limit.
  const auto started = std::chrono::steady_clock::now();
  auto resp = net::http_request(req, &failure);
  return read_reply(std::move(resp), failure, started);
}

Result<std::string> Client::prompt_blocking(const Agent& agent, const std::string& prompt,
                                            const std::atomic<bool>* cancel) const {
  return send(chat_request_body(agent, {}, user_text(prompt)), cancel);
}

Result<std::string> Client::chat_blocking(const Agent& agent, const History& history, const UserTurn& message,
                                          const std::atomic<bool>* cancel) const {
  return send(chat_request_body(agent, history, message), cancel);
}

// Takes its arguments by value, so the coroutine frame owns them however late it is first resumed;
// references could dangle by then.
boost::asio::awaitable<Result<std::string>> Client::prompt(Agent agent, std::string prompt) const {
  const History none;
  const UserTurn message = user_text(std::move(prompt));
  auto transfer = send_async(chat_request_body(agent, none, message));
  co_return co_await std::move(transfer);
}

boost::asio::awaitable<Result<std::string>> Client::chat(Agent agent, History history, UserTurn message) const {
  // The body is complete before the transfer is awaited, so nothing in flight refers to the
  // history or the message.
  auto transfer = send_async(chat_request_body(agent, history, message));
  co_return co_await std::move(transfer);
}

boost::asio::awaitable<Result<std::string>> Client::send_async(std::string body) const {
  // An awaitable's body runs only once awaited, so the clock starts with the transfer and not when
  // the caller creates the call.
  const auto started = std::chrono::steady_clock::now();
  // Named, not a temporary of the co_await expression (g++ 12 destroys those twice).
  auto transfer = net::async_http_request(chat_request(std::move(body)));
  net::HttpOutcome outcome = co_await std::move(transfer);
  co_return read_reply(std::move(*outcome.response), outcome.failure, started);
}

std::shared_ptr<Client> create_llm_client() { return std::make_shared<Client>(); }

}  // namespace kestrune::llm
