/*
 * Runs the model client against scripted servers and checks the request it sends, the reply text
 * it returns and the wording of its errors. Replies are queued on the fake server before the
 * client calls, and are handed out in the order they were pushed. Blocking calls are made
 * directly, while awaitable ones go through a helper that drives each on its own io_context. A
 * small socket server plays the replies that end too early. Base64 encoding, the removal of
 * reasoning blocks and the body writer are also checked without a server.
 */
#include "llm/client.h"

#include "llm/base64.h"
#include "llm/deadline.h"

#include "fixtures/fake_model_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace kestrune::llm;
using kestrune::Result;
using kestrune::testing::FakeModelServer;
using kestrune::testing::FakeReply;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

const Agent kAgent{"qwen2.5:7b-instruct", "You are terse."};

// Runs one awaitable to completion on a fresh io_context. (co_spawn's own
// completion handler wants a default-constructible value, which Result is not.)
template <class T>
T run(asio::awaitable<T> op) {
  asio::io_context io;
  std::optional<T> out;
  // The coroutine refers to op and out through the closure's captures, so the closure and both
  // variables must live until io.run returns. All of them are in this frame, which makes that
  // hold.
  auto body = [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); };
  // Rethrowing here makes the exception leave io.run, so a failed operation does not reach the
  // dereference of an empty out below.
  asio::co_spawn(io, body(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

}  // namespace

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string in;
    const char* want;
  };
  // Input lengths that leave a remainder of one, two and no bytes cover both paddings and none.
  // Input with a NUL byte needs an explicit length, or the string would end there. The last input
  // is 48 bytes, which is 64 groups of six bits, and their values run from 0 to 63, so each
  // character of the alphabet appears once and in order.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foobar", "Zm9vYmFy"},
                        {"fooba", "Zm9vYmE="},
                        {std::string("\xff\xfe\x00", 3), "//4A"},
                        {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55"
                                     "\x97\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb"
                                     "\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                                     48),
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.want);
}

TEST(ChatRequest, CarriesPreambleHistoryAndImages) {
  FakeModelServer server;
  server.push("/api/chat", FakeReply::chat("It is Paris."));
  Client client(server.base_url());
  // The "42" of the assistant turn does not appear in the expected request; its text alone is
  // sent.
  History history{user_text("hello"), AssistantTurn{"42", "hi"},
                  UserTurn{{TextPart{"look"}, ImagePart{"AAAA", ImageFormat::kPng}, TextPart{"\n[Attached File: a]"}}}};
  UserTurn message{{TextPart{"What is shown?"}, ImagePart{"QkJC", ImageFormat::kJpeg}}};
  auto reply = client.chat_blocking(kAgent, history, message);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, "It is Paris.");

  ASSERT_EQ(server.requests().size(), 1u);
  const auto req = server.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/chat");
  // Parsing and dumping again removes differences in white space, while ordered_json keeps the
  // member order. Text parts are joined by a newline, so "look" and a part that starts with one
  // give two. Images move to a list of their own without their format, and the new message follows
  // the history.
  EXPECT_EQ(nlohmann::ordered_json::parse(req.body).dump(),
            R"({"model":"qwen2.5:7b-instruct","messages":[)"
            R"({"role":"system","content":"You are terse."},)"
            R"({"role":"user","content":"hello"},)"
            R"({"role":"assistant","content":"hi"},)"
            R"({"role":"user","content":"look\n\n[Attached File: a]","images":["AAAA"]},)"
            R"({"role":"user","content":"What is shown?","images":["QkJC"]}],"stream":false})");
}

// The body is written without a JSON tree; it must be the text a JSON writer
// gives for the same request, for texts that need escaping or repair too.
TEST(ChatRequest, BodyIsTheTextAJsonWriterGives) {
  using Json = nlohmann::ordered_json;
  // The array's size is used in place of a C string length, because the text has a NUL inside; the
  // minus one drops the terminator.
  static constexpr char kControls[] = "controls \b\f\n\r\t \x01\x1f \x7f and a NUL \0 inside";
  const std::string texts[] = {
      "",
      "plain words",
      "quotes \" and \\ back\\slashes, /slashes/",
      std::string(kControls, sizeof kControls - 1),
      "emoji 🚀 and ß, ‘quotes’, \xE2\x80\xA8 line separator",
      "invalid \xff\xfe bytes, a cut \xE2\x82 sequence, \xed\xa0\x80 a surrogate, \xc0\xaf overlong",
  };
  // Builds the expected user message independently of the writer under test. The first flag is
  // needed because an empty text part still counts: two empty parts must give "\n", which a test
  // for empty text would miss. A turn without images has no images member at all.
  auto user_json = [](const UserTurn& turn) {
    std::string text;
    Json images = Json::array();
    bool first = true;
    for (const auto& part : turn.parts) {
      if (const auto* t = std::get_if<TextPart>(&part)) {
        if (!first) text += '\n';
        text += t->text;
        first = false;
      } else {
        images.push_back(std::get<ImagePart>(part).base64);
      }
    }
    Json m{{"role", "user"}, {"content", std::move(text)}};
    if (!images.empty()) m["images"] = std::move(images);
    return m;
  };
  for (const auto& t : texts) {
    const Agent agent{"model \"" + t + "\"", t.empty() ? "" : "Preamble: " + t};
    const History history{user_text(t), AssistantTurn{"", t},
                          UserTurn{{TextPart{t}, ImagePart{"AAAA", ImageFormat::kPng}, TextPart{t}}}};
    // Images stand before and after the text here, so the writer must gather them from either side
    // without adding a newline for them.
    const UserTurn message{{ImagePart{"QkJC", ImageFormat::kJpeg}, TextPart{t}, ImagePart{"Q0ND", ImageFormat::kPng}}};
    Json messages = Json::array();
    // An empty preamble gives no system message; the empty text in the list covers that case.
    if (!agent.preamble.empty()) messages.push_back(Json{{"role", "system"}, {"content", agent.preamble}});
    messages.push_back(user_json(std::get<UserTurn>(history[0])));
    messages.push_back(Json{{"role", "assistant"}, {"content", t}});
    messages.push_back(user_json(std::get<UserTurn>(history[2])));
    messages.push_back(user_json(message));
    const Json want{{"model", agent.model}, {"messages", std::move(messages)}, {"stream", false}};
    // The dump arguments ask for compact output with UTF-8 left unescaped. The replace handler
    // puts U+FFFD in place of invalid bytes; the default handler would throw on the last text.
    EXPECT_EQ(chat_request_body(agent, history, message), want.dump(-1, ' ', false, Json::error_handler_t::replace))
        << t;
  }
}

TEST(ChatRequest, SinglePromptHasNoHistory) {
  FakeModelServer server;
  server.push("/api/chat", FakeReply::chat("ok"));
  // The trailing slash must make no difference: the request still has to find the reply queued for
  // /api/chat.
  Client client(server.base_url() + "/");
  auto reply = client.prompt_blocking(Agent{"llama3.2:1b", ""}, "Pick one");
  ASSERT_TRUE(reply) << reply.error().to_string();
  auto body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["model"], "llama3.2:1b");
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "user"}, {"content", "Pick one"}}));
  EXPECT_EQ(body["stream"], false);
  // The client adds no model options of its own, so the server's settings for the model apply.
  EXPECT_FALSE(body.contains("options"));
}

TEST(ChatReply, FailuresAreValuesWithTheServersText) {
  struct Case {
    const char* note;
    FakeReply reply;
    const char* want;
  };
  // The error text comes from the JSON error member when there is one, else from the plain body,
  // and the HTTP status is named if it is a failure. An error member counts even in a 200 answer.
  // A 200 answer without usable content is reported as unreadable, with the reason.
  const Case cases[] = {
      {"missing model", FakeReply::json(R"({"error":"model \"x\" not found, try pulling it first"})", 404),
       "model server answered HTTP 404: model \"x\" not found, try pulling it first"},
      {"server fault without JSON", FakeReply{500, "boom", "text/plain"}, "model server answered HTTP 500: boom"},
      {"error inside a 200 answer", FakeReply::json(R"({"error":"out of memory"})"),
       "model server error: out of memory"},
      {"malformed JSON", FakeReply::json("{\"message\": {\"content\": "),
       "unreadable answer from the model server: not JSON"},
      {"no message content", FakeReply::json(R"({"message":{"role":"assistant"},"done":true})"),
       "unreadable answer from the model server: no message content"},
  };
  // A new server for each case keeps an unused reply from being served to the next one.
  for (const auto& c : cases) {
    FakeModelServer server;
    server.push("/api/chat", c.reply);
    Client client(server.base_url());
    auto reply = client.prompt_blocking(kAgent, "hi");
    ASSERT_FALSE(reply) << c.note;
    EXPECT_EQ(reply.error().to_string(), c.want) << c.note;
  }
}

TEST(ChatReply, ReasoningBlocksNeverReachTheCaller) {
  struct Case {
    const char* note;
    const char* reply;
    const char* want;
  };
  // White space after a block goes with it, so "A <think>hmm</think> B" keeps the one space before
  // the block and gives "A B". A closing tag without an opening one drops everything before it. An
  // unclosed block drops everything after its tag. Text without a block is left untouched, outer
  // spaces included.
  const Case cases[] = {
      {"no block", "Paris.", "Paris."},
      {"leading block and the space after it", "<think>\nthe user wants a city\n</think>\n\nParis.", "Paris."},
      {"block between answers", "A <think>hmm</think> B", "A B"},
      {"two blocks", "<think>a</think>X<think>b</think>Y", "XY"},
      {"open block runs to the end", "Answer. <think>more", "Answer. "},
      {"closing tag opened by the template", "the user wants a city</think>\n\n{\"summary\":\"Paris.\"}",
       "{\"summary\":\"Paris.\"}"},
      {"only reasoning", "<think>nothing to say</think>", ""},
      {"answer spaces kept", "  Paris.\n", "  Paris.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_reasoning(c.reply), c.want) << c.note;

  // The same rule must hold through the client, so callers that parse the reply as JSON get it
  // without the block in front.
  FakeModelServer server;
  server.push("/api/chat", FakeReply::chat("<think>Should I search?</think>\n{\"summary\":\"Paris.\"}"));
  Client client(server.base_url());
  auto reply = client.prompt_blocking(kAgent, "hi");
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, "{\"summary\":\"Paris.\"}");
}

TEST(ChatReply, UnreachableServerIsAnError) {
  int port;
  {
    // The probe gets a free port and gives it up when this block ends, so that nothing listens
    // there when the client connects.
    FakeModelServer probe;
    port = probe.port();
  }
  Client client("http://127.0.0.1:" + std::to_string(port));
  auto reply = client.prompt_blocking(kAgent, "hi");
  ASSERT_FALSE(reply);
  // message() is the outer text alone, while to_string() also carries the cause. The cause is
  // matched without its first letter, so that either case of "connect" will do.
  EXPECT_EQ(reply.error().message(), "model server not reachable at http://127.0.0.1:" + std::to_string(port));
  EXPECT_NE(reply.error().to_string().find("onnect"), std::string::npos);
}

// A server that reads one request, writes `head` and closes the connection.
class CuttingServer {
 public:
  explicit CuttingServer(std::string head) : head_(std::move(head)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname then reads it back for url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The socket is already listening when the thread starts, so a client can connect as soon as
    // the constructor returns, even before the first accept. The thread reads head_ and fd_, which
    // are set by then.
    thread_ = std::thread([this] {
      // Two rounds, because the test makes one blocking and one awaited call to the same server.
      for (int served = 0; served < 2; ++served) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // A failed accept ends the thread; this is how the destructor stops it if fewer than two
        // clients came.
        if (c < 0) return;
        std::string request;
        char buf[4096];
        // Up to the end of the body (the client sends Content-Length bytes).
        while (request.find("\r\n\r\n") == std::string::npos || request.back() != '}') {
          const ssize_t n = ::read(c, buf, sizeof buf);
          // Zero means that the client closed its side and a negative value an error; both end the
          // wait, or the loop would spin.
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        (void)!::write(c, head_.data(), head_.size());
        ::close(c);
      }
    });
  }
  // Shutting the socket down first wakes a thread that is blocked in accept; closing the
  // descriptor alone need not do so, and the join would then wait for good.
  ~CuttingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Joining is required: destroying a std::thread that is still joinable ends the program.
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string head_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The server was reached: a reply cut off, or none at all, is no absent server.
TEST(ChatReply, AReplyCutOffSaysSo) {
  // The first head promises 5000 bytes and sends a few, so the body is cut. The second sends
  // nothing, so the connection closes without even a status line. Both must give the same error.
  const std::string heads[] = {
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n\r\n{\"message\":{\"con",
      "",
  };
  for (const auto& head : heads) {
    SCOPED_TRACE(head);
    CuttingServer server(head);
    Client client(server.url());
    // The blocking call takes the server's first round and the awaited call its second, and the
    // two paths must word the error alike.
    auto blocking = client.prompt_blocking(kAgent, "hi");
    ASSERT_FALSE(blocking);
    EXPECT_EQ(blocking.error().to_string(), "The model server closed the connection before its reply was complete.");
    auto awaited = run(client.prompt(kAgent, "hi"));
    ASSERT_FALSE(awaited);
    EXPECT_EQ(awaited.error().to_string(), "The model server closed the connection before its reply was complete.");
  }
}

TEST(ChatCoroutine, ReturnsTheReplyOnTheCallersExecutor) {
  FakeModelServer server;
  server.push("/api/chat", FakeReply::chat("first"));
  server.push("/api/chat", FakeReply::chat("second"));
  Client client(server.base_url());
  // Each run uses a new io_context with the same client, so the client must not be tied to the
  // executor of an earlier call.
  EXPECT_EQ(*run(client.prompt(kAgent, "a")), "first");
  EXPECT_EQ(*run(client.chat(kAgent, {user_text("x")}, user_text("b"))), "second");
}

TEST(ChatCoroutine, CancellingTheCallerEndsAHangingRequest) {
  FakeModelServer server;
  FakeReply hanging = FakeReply::chat("never");
  hanging.hang = true;
  server.push("/api/chat", hanging);
  Client client(server.base_url());

  asio::io_context io;
  asio::cancellation_signal stop;
  std::optional<Result<std::string>> out;
  bool aborted = false;
  auto body = [&]() -> asio::awaitable<void> {
    auto call = client.prompt(kAgent, "hi");
    out.emplace(co_await std::move(call));
  };
  // co_spawn takes its cancellation slot from the completion handler, so binding the slot there is
  // what lets stop reach the coroutine and the call it awaits.
  asio::co_spawn(io, body(),
                 asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e) { aborted = e != nullptr; }));
  // The delay gives the request time to get under way. The timer runs on the same io_context, so
  // the signal is emitted on the thread that runs the coroutine, which matters because a
  // cancellation signal is not thread-safe. Terminal is the cancellation type that a spawned
  // coroutine reacts to by default.
  asio::steady_timer timer(io, 100ms);
  timer.async_wait([&](auto) { stop.emit(asio::cancellation_type::terminal); });
  const auto start = std::chrono::steady_clock::now();
  io.run();
  const auto took = std::chrono::steady_clock::now() - start;
  // Cancellation may end in two ways: the coroutine is aborted by an exception, or the client
  // returns its own error. Either is accepted, but the wording is checked if there is a value.
  ASSERT_TRUE(aborted || out.has_value());
  if (out) {
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error().to_string(), "model call cancelled");
  }
  EXPECT_LT(took, 1500ms);  // Stop ends the transfer at once, not at a time-out
}

TEST(Deadline, TimerWinsOverASlowCall) {
  FakeModelServer server;
  FakeReply slow = FakeReply::chat("late");
  slow.hang = true;
  server.push("/api/chat", slow);
  server.push("/api/chat", FakeReply::chat("quick"));
  Client client(server.base_url());
  const auto start = std::chrono::steady_clock::now();
  // The outer layer is empty when the timer wins. The bound of 3 s is far above the 150 ms
  // deadline, to allow for a slow machine while still showing that the call was not waited for.
  EXPECT_FALSE(run(with_deadline(client.prompt(kAgent, "a"), 150ms)).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The same client must still work after a call was given up. Of the two dereferences below, the
  // first opens the deadline's layer and the second the client's own result.
  auto quick = run(with_deadline(client.prompt(kAgent, "b"), 5s));
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(**quick, "quick");
}
