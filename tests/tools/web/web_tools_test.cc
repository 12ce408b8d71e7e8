/*
 * Exercises the page-browsing, text-extraction, link-listing and search coroutines against a local
 * HTTP server and compares their output with exact text or JSON. A test registers its routes in a
 * WebFixture, points a config at that server, then runs one coroutine to completion with
 * run_coroutine. Failures come back as values, so tests check the tool name and the details text
 * instead of catching exceptions. Requests the server received stay in seen(), which is how
 * redirects and retries are counted. The search tests share a fixture class whose single route can
 * be told to fail a given number of times.
 */
#include "tools/web/web_tools.h"

#include "tools/web/web_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>

namespace kestrune::tools {
namespace {

using testing::run_coroutine;
using testing::WebFixture;

// The status goes in separately from the body, so one helper serves ordinary pages, the 404 page
// and the 503 answers of the search tests.
void html(httplib::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.set_content(body, "text/html; charset=utf-8");
}

void redirect(httplib::Response& res, const std::string& location) {
  res.status = 302;
  res.set_header("Location", location);
}

// Title and snippet go in unescaped, so a caller can pass markup such as "<b>Best</b>" to check
// that tags are stripped. The href is raw too: an ampersand in it must already be written as
// &amp;.
std::string result_hit(const std::string& href, const std::string& title, const std::string& snippet) {
  return fmt::format(
      "<div class=\"result results_links\"><h2><a class=\"result__a\" href=\"{}\">{}</a></h2>"
      "<a class=\"result__snippet\" href=\"{}\">{}</a></div>\n",
      href, title, href, snippet);
}

// Searches go to the fixture's /html/ route instead of the default address, and the 5 ms retry
// delay keeps tests with failed attempts short. A test that measures the real delay has to put the
// default back.
WebToolsConfig fast_config(const WebFixture& web) {
  WebToolsConfig c;
  c.search_url = web.url("/html/");
  c.retry_delay = std::chrono::milliseconds(5);
  c.request_timeout_ms = 5000;
  return c;
}

Json url_args(const std::string& url) { return Json{{"url", url}}; }

TEST(BrowsePage, ReportsTitleStatusImagesAndText) {
  WebFixture web([](httplib::Server& s) {
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      // The title holds an entity and the head a style rule. The report must show "Cats & Dogs"
      // decoded, both as the title and at the start of the page text, with no trace of the CSS.
      std::string body = "<html><head><title>Cats &amp; Dogs</title><style>p{}</style></head><body>";
      // Both addresses are absolute, yet neither is in the expected list: favicon and logo images
      // are left out and take up none of the ten places.
      body += "<img src=\"https://cdn.example/favicon.png\"><img alt=x src=\"https://cdn.example/site-logo.png\">";
      // Upper-case tag and attribute names check that matching ignores case. Twelve images are
      // offered and numbers 0 to 9 are expected, so the list stops at ten.
      for (int i = 0; i < 12; ++i) body += fmt::format("<IMG class=a SRC=\"http://img.example/{}.jpg\" />", i);
      // The three spaces before "world" collapse to one and the script's text is dropped, which
      // leaves "Hello world".
      body += "<img src=\"/relative.png\"><p>Hello   <b>world</b></p><script>var x='<p>no</p>';</script></body></html>";
      html(res, body);
    });
    s.Get("/start", [](const httplib::Request&, httplib::Response& res) { redirect(res, "/page"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { html(res, "<p>gone</p>", 404); });
    s.Get("/odd", [](const httplib::Request&, httplib::Response& res) { html(res, "x", 299); });
  });
  auto cfg = fast_config(web);

  // The request goes to /start but the report must name /page, the address reached after the
  // redirect.
  auto report = run_coroutine(browse_page(url_args(web.url("/start")), cfg));
  ASSERT_TRUE(report) << report.error().message();
  std::string images;
  // Each image line brings its own newline and the format string adds two more after the list.
  // With no images, as in the 404 case below, only the fixed newlines remain.
  for (int i = 0; i < 10; ++i) images += fmt::format("[IMAGE: http://img.example/{}.jpg]\n", i);
  EXPECT_EQ(*report, fmt::format("URL: {}\nStatus: 200 OK\nTitle: Cats & Dogs\n\n--- VISUAL ASSETS ---\n{}\n\n"
                                 "--- PAGE CONTENT ---\nCats & Dogs Hello world",
                                 web.url("/page"), images));

  // "input" is accepted in place of "url". An HTTP error status still gives a successful result:
  // the 404 is reported in the text together with the page's content.
  auto missing = run_coroutine(browse_page(Json{{"input", web.url("/missing")}}, cfg));
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, fmt::format("URL: {}\nStatus: 404 Not Found\nTitle: Untitled page\n\n--- VISUAL ASSETS ---\n"
                                  "\n\n--- PAGE CONTENT ---\ngone",
                                  web.url("/missing")));

  // 299 has no registered reason phrase, so the report falls back to a placeholder after the
  // number.
  auto odd = run_coroutine(browse_page(url_args(web.url("/odd")), cfg));
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find("Status: 299 <unknown status code>\n"), std::string::npos);
}

TEST(BrowsePage, RefusesAddressesThatAreNotHttp) {
  WebToolsConfig cfg;
  const Json cases[] = {
      url_args("ftp://example.com/file"),  url_args("file:///etc/passwd"), url_args("example.com"),
      Json("https://example.com"),  // a bare string is read as its JSON text, quotes included
      Json{{"url", "HTTP://EXAMPLE.COM"}},
  };
  for (const auto& args : cases) {
    auto r = run_coroutine(browse_page(args, cfg));
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error(), ToolRuntimeError::execution_failed("stealth_browse",
                                                            "stealth_browse requires a full http:// or https:// URL."));
  }
  // The other two tools apply the same rule, each with its own name in the message.
  auto extract = run_coroutine(extract_page(url_args("ftp://x"), cfg));
  EXPECT_EQ(extract.error().details(), "web_extract requires a full http:// or https:// URL.");
  auto links = run_coroutine(list_page_links(url_args("mailto:a@b"), cfg));
  EXPECT_EQ(links.error().details(), "web_links requires a full http:// or https:// URL.");
}

// An address that starts with // passes the check that refuses a bare "example.com", and is
// completed with https.
TEST(BrowsePage, ProtocolRelativeAddressGoesOverHttps) {
  WebFixture web([](httplib::Server& s) {
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) { html(res, "plain"); });
  });
  auto r = run_coroutine(browse_page(url_args(fmt::format("//127.0.0.1:{}/page", web.port())), fast_config(web)));
  // The fixture speaks plain HTTP, so a TLS hand-shake is what fails.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tool(), "stealth_browse");
  // The address check would fail under the same tool name, so the text "SSL" is what shows that a
  // connection was tried.
  EXPECT_NE(r.error().details().find("SSL"), std::string::npos) << r.error().details();
}

TEST(WebFetch, RedirectsToOtherSchemesAreRefused) {
  WebFixture web([](httplib::Server& s) {
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) { redirect(res, "file:///etc/passwd"); });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { redirect(res, "ftp://127.0.0.1/x"); });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { redirect(res, "/loop"); });
  });
  auto cfg = fast_config(web);
  for (const char* path : {"/to-file", "/to-ftp"}) {
    auto r = run_coroutine(extract_page(url_args(web.url(path)), cfg));
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().tool(), "web_extract");
    // "root:" is how a passwd file usually begins; finding it would mean the redirect target had
    // been read into the error.
    EXPECT_EQ(r.error().details().find("root:"), std::string::npos);
  }
  auto loop = run_coroutine(list_page_links(url_args(web.url("/loop")), cfg));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().tool(), "web_links");
  // seen() covers the whole test: /to-file and /to-ftp cost one request each, because their
  // targets never reach this server, and the loop adds eleven, 13 in total.
  EXPECT_EQ(web.seen().size(), 2u + 11u);  // the first request and ten redirects
}

TEST(ExtractPage, TitleStatusAndBoundedContent) {
  WebFixture web([](httplib::Server& s) {
    s.Get("/long", [](const httplib::Request&, httplib::Response& res) {
      html(res, "<title>Long</title><p>" + std::string(7000, 'a') + "</p>");
    });
    s.Get("/latin", [](const httplib::Request&, httplib::Response& res) {
      // Byte E9 is é in ISO-8859-1 but is not valid UTF-8 by itself, so the expected text appears
      // only if the declared charset is used. The html() helper would declare UTF-8, hence the
      // direct call.
      res.set_content(std::string("<p>caf\xE9</p>"), "text/html; charset=ISO-8859-1");
    });
  });
  auto cfg = fast_config(web);
  auto r = run_coroutine(extract_page(url_args(web.url("/long")), cfg));
  ASSERT_TRUE(r);
  // Content is cut at 6000 characters before "..." is added. The title text counts towards that:
  // "Long " takes 5, so 5995 of the 7000 letters remain. Doubled braces are fmt's escape for
  // literal ones.
  EXPECT_EQ(*r, fmt::format(R"({{"action":"web_extract","url":"{}","status":200,"title":"Long","content":"{}..."}})",
                            web.url("/long"), "Long " + std::string(5995, 'a')));
  auto latin = run_coroutine(extract_page(url_args(web.url("/latin")), cfg));
  ASSERT_TRUE(latin);
  EXPECT_NE(latin->find(R"("title":"Untitled page","content":"café")"), std::string::npos) << *latin;
}

TEST(ListPageLinks, ResolvesFiltersAndDeduplicates) {
  WebFixture web([](httplib::Server& s) {
    s.Get("/docs/", [](const httplib::Request&, httplib::Response& res) {
      // The page sits at /docs/ so that the base matters: "guide.html" becomes /docs/guide.html,
      // "../up" becomes /up and "/root" replaces the whole path.
      html(res,
           "<a href=\"guide.html\">The <b>guide</b></a>"
           "<a href='#top'>top</a><a href=\"javascript:alert(1)\">js</a><a href=\"mailto:x@y\">mail</a>"
           "<a href=\" guide.html \">again</a>"
           "<A HREF=\"/root\">\n<img src=x>Root\n</A>"
           "<a href=\"https://other.example/p?q=1&amp;r=2\">Other &amp; more</a>"
           "<a href=\"../up\">" +
               std::string(200, 'L') + "</a>");
    });
    s.Get("/many", [](const httplib::Request&, httplib::Response& res) {
      std::string body;
      for (int i = 0; i < 50; ++i) body += fmt::format("<a href=\"/p{}\">p{}</a>", i, i);
      html(res, body);
    });
  });
  auto cfg = fast_config(web);
  auto r = run_coroutine(list_page_links(url_args(web.url("/docs/")), cfg));
  ASSERT_TRUE(r);
  Json out = Json::parse(*r);
  EXPECT_EQ(out["action"], "web_links");
  EXPECT_EQ(out["url"], web.url("/docs/"));
  // Links keep page order. The fragment, javascript: and mailto: links are gone, and " guide.html
  // " trims to an address already listed, so the first label, "The guide", stands. Of the 200
  // letters in the last label 160 are kept, followed by "...".
  Json want = Json::array({
      Json{{"label", "The guide"}, {"url", web.url("/docs/guide.html")}},
      Json{{"label", "Root"}, {"url", web.url("/root")}},
      Json{{"label", "Other & more"}, {"url", "https://other.example/p?q=1&amp;r=2"}},
      Json{{"label", std::string(160, 'L') + "..."}, {"url", web.url("/up")}},
  });
  EXPECT_EQ(out["links"], want);

  auto many = run_coroutine(list_page_links(url_args(web.url("/many")), cfg));
  ASSERT_TRUE(many);
  // Fifty distinct links are offered, so the 40 comes from the cap and not from removing
  // duplicates.
  EXPECT_EQ(Json::parse(*many)["links"].size(), 40u);
}

// The state the handler reads is declared before the server, so it exists before the first request
// and outlives the server on destruction. The counters are atomic because httplib runs handlers on
// its own threads; page is a plain string and must be set before searching.
class SearchWebTest : public ::testing::Test {
 protected:
  std::atomic<int> failures_left{0};
  std::atomic<int> fail_status{503};
  std::string page;
  WebFixture web{[this](httplib::Server& s) {
    s.Get("/html/", [this](const httplib::Request&, httplib::Response& res) {
      // fetch_sub returns the value before the subtraction. With 2 set, requests see 2, 1 and 0:
      // two fail and the third succeeds. Later requests go below zero and keep succeeding.
      if (failures_left.fetch_sub(1) > 0) return html(res, "busy", fail_status);
      html(res, page);
    });
  }};
};

TEST_F(SearchWebTest, ReadsRanksAndCapsResults) {
  // Twenty hits without a query word come first, so the better ones below can reach the top only
  // by ranking.
  for (int i = 0; i < 20; ++i)
    page += result_hit(fmt::format("https://e{}.example/", i), fmt::format("Other {}", i), "s");
  page += result_hit("//duckduckgo.com/l/?uddg=https%3A%2F%2Fbest.example%2F&amp;rut=x", "<b>Best</b> rust LANG page",
                     "both <b>words</b>");
  page += result_hit("https://half.example/", "Only rust", "");
  auto r = run_coroutine(search_web(Json{{"query", "Rust lang"}}, fast_config(web)));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->starts_with("---SEARCH_RESULTS---\n"));
  // The marker line is 21 characters long, newline included; the JSON array starts right after it.
  Json list = Json::parse(r->substr(21));
  // There are 22 hits and 8 are kept. The best two were last on the page, so the cut has to come
  // after ranking: two matching words, then one, then the rest in page order.
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(compact_json(list[0]),
            R"({"title":"Best rust LANG page","url":"https://best.example/","snippet":"both words","image_url":null})");
  EXPECT_EQ(list[1]["title"], "Only rust");
  EXPECT_EQ(list[2]["title"], "Other 0");
  ASSERT_EQ(web.seen().size(), 1u);
  EXPECT_EQ(web.seen()[0].query, "Rust lang");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(web.seen()[0].headers.find("User-Agent")->second.rfind("Mozilla/5.0 (Windows NT 10.0", 0), 0u);
}

TEST_F(SearchWebTest, EmptyPageAndBlankQuery) {
  page = "<html>nothing here</html>";
  // A page without hits is a successful result with a message, not an error. The message shows the
  // trimmed query.
  auto none = run_coroutine(search_web(Json{{"input", "  cats  "}}, fast_config(web)));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "No search results found for 'cats'.");
  EXPECT_EQ(web.seen()[0].query, "  cats  ");  // sent untrimmed

  // Only whitespace counts as no query.
  auto blank = run_coroutine(search_web(Json{{"query", " \t"}}, fast_config(web)));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(),
            ToolRuntimeError::execution_failed("stealth_search", "stealth_search requires a search query."));
}

TEST_F(SearchWebTest, RetriesTwiceThenSucceeds) {
  failures_left = 2;
  page = result_hit("https://a.example/", "A", "s");
  ::testing::internal::CaptureStdout();
  auto r = run_coroutine(search_web(Json{{"query", "x"}}, fast_config(web)));
  // Capturing ends before the first assertion, so that a failure message is not swallowed with the
  // notices.
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r) << r.error().message();
  // The notice says 1s although fast_config waits 5 ms; its wording does not follow retry_delay.
  EXPECT_EQ(out,
            "⚠️ Search attempt 1 failed, retrying in 1s...\n⚠️ Search attempt 2 failed, retrying in 1s...\n");
  EXPECT_EQ(web.seen().size(), 3u);
}

TEST_F(SearchWebTest, ThreeFailedAttemptsWaitOneSecondEach) {
  failures_left = 100;
  WebToolsConfig cfg = fast_config(web);
  // Puts back the default delay that fast_config shortened, since this test measures it.
  cfg.retry_delay = WebToolsConfig{}.retry_delay;
  auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStdout();
  auto r = run_coroutine(search_web(Json{{"query", "x"}}, cfg));
  ::testing::internal::GetCapturedStdout();
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().details(),
            fmt::format("Failed after 3 attempts: HTTP Error: HTTP status server error (503 Service Unavailable) "
                        "for url ({})",
                        web.url("/html/?q=x")));
  // Three attempts have two waits between them, which gives the lower bound of 2000 ms. The upper
  // bound leaves room for the requests.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
}

TEST(SearchWeb, NetworkErrorsAreRecorded) {
  WebToolsConfig cfg;
  // With nothing listening there is no HTTP status, so the failure is worded as a network error.
  // It is still tried three times.
  cfg.search_url = fmt::format("http://127.0.0.1:{}/html/", testing::closed_port());
  cfg.retry_delay = std::chrono::milliseconds(1);
  ::testing::internal::CaptureStdout();
  auto r = run_coroutine(search_web(Json{{"query", "x"}}, cfg));
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().details(), "Failed after 3 attempts: Network Error: Couldn't connect to server");
}

}  // namespace
}  // namespace kestrune::tools
