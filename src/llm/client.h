// Client of the local model server (the Ollama HTTP API, POST /api/chat,
// non-streaming). A call sends the agent's preamble as the system message, the
// history, and one new user message with its images, and returns the full
// reply text. Failures are values whose to_string() is the text callers show
// ("Chat error: {}"): an unreachable server, an HTTP error with the server's
// own error text, an unreadable answer, or a cancelled call.
//
// Calls carry a connect time-out and, when `reply_timeout_ms` is set (the
// engine sets it from "model_timeout_ms"), a deadline for the whole answer;
// callers that need a shorter one race the call against a timer
// (llm/deadline.h). The coroutine forms run the
// transfer on the awaiting coroutine's own event loop (net/async_http.h), and
// cancelling the awaiting coroutine ends the transfer in flight.
#pragma once

#include "core/error.h"
#include "llm/chat.h"
#include "net/http.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune::llm {

inline constexpr std::string_view kModelServerUrl = "http://127.0.0.1:11434";
// No model reply comes near this; a server that sends more is refused rather
// than allowed to fill the memory.
inline constexpr size_t kMaxModelReplyBytes = size_t{64} << 20;
// A reply the server began (or accepted the request for) but cut off.
inline constexpr std::string_view kReplyCutShortMessage =
    "The model server closed the connection before its reply was complete.";

class Client {
 public:
  // The base URL is fixed for users; tests point it at a fake server.
  explicit Client(std::string base_url = std::string(kModelServerUrl));

  const std::string& base_url() const { return base_url_; }

  // One prompt, no history.
  boost::asio::awaitable<Result<std::string>> prompt(Agent agent, std::string prompt) const;
  // The history, then `message` as the new user message.
  boost::asio::awaitable<Result<std::string>> chat(Agent agent, History history, UserTurn message) const;

  // Blocking forms of the same calls; `cancel` ends the transfer when raised.
  Result<std::string> prompt_blocking(const Agent& agent, const std::string& prompt,
                                      const std::atomic<bool>* cancel = nullptr) const;
  Result<std::string> chat_blocking(const Agent& agent, const History& history, const UserTurn& message,
                                    const std::atomic<bool>* cancel = nullptr) const;

  long connect_timeout_ms = 5000;
  // 0: a call may take as long as the model thinks.
  long reply_timeout_ms = 0;

 private:
  net::HttpRequest chat_request(std::string body) const;
  Result<std::string> read_reply(Result<net::HttpResponse> resp, net::HttpFailure failure,
                                 std::chrono::steady_clock::time_point started) const;
  Result<std::string> send(std::string body, const std::atomic<bool>* cancel) const;
  boost::asio::awaitable<Result<std::string>> send_async(std::string body) const;
  std::string base_url_;
};

// The model-server client of the program: the fixed local endpoint, shared by
// reference count between the window's global state and the shell.
std::shared_ptr<Client> create_llm_client();

// The error text of a call that reached its reply deadline.
std::string model_timeout_message(long timeout_ms);

// The JSON body of one /api/chat request.
std::string chat_request_body(const Agent& agent, const History& history, const UserTurn& message);
// The reply text of an /api/chat answer without its reasoning blocks
// (strip_reasoning), or why it cannot be read.
Result<std::string> read_chat_reply(long status, std::string_view body);

}  // namespace kestrune::llm
