/*
 * Sends real HTTP requests from run_http_request to a local server and checks both ends: the JSON
 * the tool returns and the request the server recorded. An HTTP error status is still a successful
 * tool result, with ok set to false; a tool error means that the arguments were refused or that
 * the exchange failed. GoogleTest builds a new fixture for each test, so the list of recorded
 * requests starts empty every time.
 */
#include "tools/web/http_request_tool.h"

#include "tools/web/web_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kestrune::tools {
namespace {

using testing::run_coroutine;
using testing::WebFixture;

class HttpRequestTool : public ::testing::Test {
 protected:
  WebFixture web{[](httplib::Server& s) {
    // Answers with the method and body it received inside markup, so one response shows what was
    // sent and that the tags are removed from the reported text.
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(fmt::format("<p>{} <b>{}</b></p>", req.method, req.body), "text/html");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Patch("/echo", echo);
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<h1>Not here</h1>", "text/html");
    });
    s.Get("/odd-type", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("x", "text/plain; name=caf\xC3\xA9");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  }};

  ToolResult call(const Json& args) { return run_coroutine(run_http_request(args)); }
  // Needs at least one recorded request, as back() on an empty vector is undefined. The entry is
  // returned by value because seen() hands out a temporary copy of the list. After a redirect this
  // is the final hop.
  testing::SeenRequest last() { return web.seen().back(); }
};

TEST_F(HttpRequestTool, ReportsStatusUrlTypeAndText) {
  // The redirect is followed, and the reported url is the address that answered, not the one asked
  // for. Doubled braces in the expected text are literal braces to fmt.
  auto r = call(Json{{"url", web.url("/moved")}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, fmt::format(R"({{"status":200,"ok":true,"url":"{}","content_type":"text/html","body":"GET"}})",
                            web.url("/echo")));
  EXPECT_EQ(last().headers.find("User-Agent")->second, "Kestrune/0.1.3 (+local-first mission control)");

  auto missing = call(Json{{"input", web.url("/missing")}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing,
            fmt::format(R"({{"status":404,"ok":false,"url":"{}","content_type":"text/html","body":"Not here"}})",
                        web.url("/missing")));

  // The header value holds non-ASCII bytes, so the type is reported as unknown, while the call
  // itself still succeeds.
  auto odd = call(Json{{"url", web.url("/odd-type")}});
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find(R"("content_type":"unknown")"), std::string::npos) << *odd;
}

TEST_F(HttpRequestTool, MethodBodyJsonAndHeaders) {
  // The input may be a whole argument object written as JSON text, and the method name is accepted
  // in lower case.
  auto patch = call(Json{{"input", compact_json(Json{{"url", web.url("/echo")}, {"method", "patch"}})}});
  ASSERT_TRUE(patch) << patch.error().message();
  EXPECT_EQ(last().method, "PATCH");

  // When both are given, body wins over json: the raw text is sent and no JSON content type is
  // added. A header whose value is not a string is dropped without failing the call.
  auto both = call(Json{{"url", web.url("/echo")},
                        {"method", "POST"},
                        {"body", "raw text"},
                        {"json", Json{{"a", 1}}},
                        {"headers", Json{{"X-Num", 5}, {"X-Text", "yes"}}}});
  ASSERT_TRUE(both) << both.error().message();
  auto seen = last();
  EXPECT_EQ(Json::parse(*both)["body"], "POST raw text");  // the echo page names method and body
  EXPECT_EQ(seen.headers.count("Content-Type"), 0u);
  EXPECT_EQ(seen.headers.count("X-Num"), 0u);
  EXPECT_EQ(seen.headers.find("X-Text")->second, "yes");

  // With json alone, the value is serialized as the body and the content type is set to match.
  auto json = call(Json{{"url", web.url("/echo")}, {"method", "POST"}, {"json", Json{{"b", Json::array({1, 2})}}}});
  ASSERT_TRUE(json);
  EXPECT_EQ(Json::parse(*json)["body"], R"(POST {"b":[1,2]})");
  EXPECT_EQ(last().headers.find("Content-Type")->second, "application/json");

  auto get_with_body = call(Json{{"url", web.url("/echo")}, {"body", Json{{"k", "v"}}}});
  ASSERT_TRUE(get_with_body);
  EXPECT_EQ(last().method, "GET");  // a body alone does not turn the request into a POST
}

TEST_F(HttpRequestTool, Refusals) {
  struct Case {
    Json args;
    std::string details;
  };
  // Text under input has to look like an http or https address to count as a URL, and a bare JSON
  // string is not an argument object. Method and header rules are checked when the request is
  // built: a method with a space, an empty method, a header name with a space and a value with
  // line breaks are each refused, with the offending item named.
  const Case cases[] = {
      {Json{{"input", "ftp://example.com/x"}}, "Missing URL for HTTP request."},
      {Json{{"input", "https:/"}}, "Missing URL for HTTP request."},
      {Json("http://example.com"), "Missing URL for HTTP request."},
      {Json{{"url", web.url("/echo")}, {"method", "GE T"}}, "Unsupported HTTP method 'GE T': invalid HTTP method"},
      {Json{{"url", web.url("/echo")}, {"method", ""}}, "Unsupported HTTP method '': invalid HTTP method"},
      {Json{{"url", web.url("/echo")}, {"headers", Json{{"X-A", "v\r\nX-Injected: 1"}}}},
       "builder error: invalid HTTP header value for 'X-A'"},
      {Json{{"url", web.url("/echo")}, {"headers", Json{{"Bad Name", "v"}}}},
       "builder error: invalid HTTP header name 'Bad Name'"},
  };
  for (const auto& c : cases) {
    auto r = call(c.args);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), ToolRuntimeError::execution_failed("http_request", c.details)) << c.args.dump();
  }
  // No refusal may cost a request, so the server must have seen nothing.
  EXPECT_TRUE(web.seen().empty());
}

TEST_F(HttpRequestTool, OnlyHttpAndHttpsAreSpoken) {
  // The last address is served over http, and only its redirect names a file address, so the
  // restriction has to hold after a redirect as well.
  for (const std::string& url : {std::string("http://"), std::string("ftp://127.0.0.1/x"),
                                 std::string("file:///etc/passwd"), web.url("/to-file")}) {
    auto r = call(Json{{"url", url}});
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().tool(), "http_request");
    EXPECT_FALSE(r.error().details().empty());
    // Entries in /etc/passwd contain this text, so its absence shows that no file content ended up
    // in the error.
    EXPECT_EQ(r.error().details().find("root:"), std::string::npos);
  }
  // "http://" alone passes the address test and fails when sent.
  EXPECT_NE(call(Json{{"input", "http://"}}).error().details(), "Missing URL for HTTP request.");
}

}  // namespace
}  // namespace kestrune::tools
