/*
 * Turns a tool call's JSON arguments into an HTTP request and the answer into text. Browse,
 * extract and links share one path: fetch_tool_page checks the address, fetches it and yields
 * either the response or a finished tool error, and each tool then shapes the page its own way.
 * Search builds its own address, retries failed attempts, then parses and ranks the results page.
 */
#include "tools/web/web_tools.h"

#include "core/offload.h"
#include "core/unicode_text.h"
#include "tools/web/html_text.h"
#include "tools/web/search_results.h"
#include "tools/web/web_client.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdio>
#include <set>
#include <variant>

namespace kestrune::tools {

namespace asio = boost::asio;

namespace {

constexpr size_t kMaxImages = 10;
constexpr size_t kMaxLinks = 40;

// Matches only absolute http or https sources in double quotes; a relative src="/a.png" is passed
// over. The function-local static compiles the pattern once, on first use.
const RE2& image_re() {
  static const RE2 re("(?i)<img[^>]+src=\"(?P<src>https?://[^\"]+)\"[^>]*>");
  return re;
}
// The s flag lets a label run over several lines, and the lazy group ends it at the first closing
// tag, so two neighbouring links stay two matches.
const RE2& link_re() {
  static const RE2 re("(?is)<a[^>]+href=[\"'](?P<href>[^\"']+)[\"'][^>]*>(?P<label>.*?)</a>");
  return re;
}

// The address of browse, extract and links: "//host/..." is taken as https.
std::optional<std::string> page_address(const Json& args) {
  std::string u = request_text(args);
  if (u.starts_with("//")) u = "https:" + u;
  if (u.starts_with("http://") || u.starts_with("https://")) return u;
  return std::nullopt;
}

// The job owns the request it reads, and hands the cancel flag it gets from offload on to
// web_fetch.
asio::awaitable<Result<WebResponse>> fetch(WebRequest request) {
  // Named, not a temporary of the co_await expression: g++ 12 destroys such
  // temporaries twice.
  auto job = [request = std::move(request)](const std::atomic<bool>& cancel) { return web_fetch(request, &cancel); };
  co_return co_await offload(std::move(job));
}

WebRequest page_request(std::string url, const WebToolsConfig& config) {
  WebRequest r;
  r.url = std::move(url);
  r.user_agent = std::string(kBrowserAgent);
  r.timeout_ms = config.request_timeout_ms;
  return r;
}

// Picks the separator the base still needs: "/html/" and "cats" give "/html/?q=cats", while
// "/s?k=1" gives "/s?k=1&q=cats".
std::string search_address(const std::string& base, const std::string& query) {
  char sep = base.find('?') == std::string::npos ? '?' : '&';
  return base + sep + "q=" + form_urlencode(query);
}

std::string http_error_text(long status, const std::string& url) {
  // Relies on the caller passing 400 to 599: 404 becomes "client", 503 becomes "server".
  const char* kind = status < 500 ? "client" : "server";
  return fmt::format("HTTP status {} error ({}) for url ({})", kind, status_line(status), url);
}

}  // namespace

std::string page_report(const std::string& final_url, long status, const std::string& html) {
  std::string title = extract_title(html).value_or("Untitled page");
  std::string images;
  size_t listed = 0;
  re2::StringPiece input(html);
  re2::StringPiece src;
  // Each match moves input past the tag it consumed, so the loop ends when the tags run out. src
  // points into html, which must stay alive and unchanged meanwhile.
  while (listed < kMaxImages && RE2::FindAndConsume(&input, image_re(), &src)) {
    std::string_view s(src.data(), src.size());
    // A case-sensitive substring test over the whole address, host and path alike. Skipped images
    // don't count towards kMaxImages.
    if (s.find("favicon") != s.npos || s.find("pixel") != s.npos || s.find("logo") != s.npos ||
        s.find("icon") != s.npos) {
      continue;
    }
    images += fmt::format("[IMAGE: {}]\n", s);
    ++listed;
  }
  return fmt::format("URL: {}\nStatus: {}\nTitle: {}\n\n--- VISUAL ASSETS ---\n{}\n\n--- PAGE CONTENT ---\n{}",
                     final_url, status_line(status), title, images, truncate_chars(html_to_text(html), 8000));
}

std::string links_report(const std::string& final_url, const std::string& html) {
  Json links = Json::array();
  std::set<std::string> seen;
  re2::StringPiece input(html);
  re2::StringPiece href_group, label_group;
  while (links.size() < kMaxLinks && RE2::FindAndConsume(&input, link_re(), &href_group, &label_group)) {
    std::string href = trim_unicode(std::string_view(href_group.data(), href_group.size()));
    // Tested before resolving: afterwards "#top" would have become the page's own address and pass
    // for a normal link.
    if (href.empty() || href.starts_with("#") || href.starts_with("javascript:") || href.starts_with("mailto:")) {
      continue;
    }
    // Duplicates are judged on the resolved address: on a page at /a/x, the hrefs "y" and "/a/y"
    // become one entry with the first one's label. An href that can't be resolved is kept as
    // written.
    std::string url = resolve_url(final_url, href).value_or(href);
    if (!seen.insert(url).second) continue;
    std::string label =
        truncate_chars(html_to_text(strip_tags(std::string_view(label_group.data(), label_group.size()))), 160);
    links.push_back(Json{{"label", label}, {"url", url}});
  }
  return compact_json(Json{{"action", "web_links"}, {"url", final_url}, {"links", links}});
}

namespace {

// The page that browse, extract and links work on, or the error under the
// tool's name: the address test first, then the GET.
asio::awaitable<std::variant<WebResponse, ToolRuntimeError>> fetch_tool_page(Json args, WebToolsConfig config,
                                                                             std::string tool) {
  auto address = page_address(args);
  if (!address) {
    co_return ToolRuntimeError::execution_failed(tool, tool + " requires a full http:// or https:// URL.");
  }
  auto page = co_await fetch(page_request(*address, config));
  // Only a failed fetch ends here. A 404 or 500 answer is still a response and goes on to the
  // report, where browse and extract show its status.
  if (!page) co_return ToolRuntimeError::execution_failed(tool, page.error().message());
  co_return std::move(*page);
}

}  // namespace

asio::awaitable<ToolResult> browse_page(Json args, WebToolsConfig config) {
  auto page = co_await fetch_tool_page(std::move(args), std::move(config), "stealth_browse");
  if (auto* error = std::get_if<ToolRuntimeError>(&page)) co_return std::move(*error);
  const auto& p = std::get<WebResponse>(page);
  co_return page_report(p.url, p.status, p.text);
}

asio::awaitable<ToolResult> extract_page(Json args, WebToolsConfig config) {
  auto page = co_await fetch_tool_page(std::move(args), std::move(config), "web_extract");
  if (auto* error = std::get_if<ToolRuntimeError>(&page)) co_return std::move(*error);
  const auto& p = std::get<WebResponse>(page);
  co_return compact_json(Json{{"action", "web_extract"},
                              {"url", p.url},
                              {"status", p.status},
                              {"title", extract_title(p.text).value_or("Untitled page")},
                              {"content", truncate_chars(html_to_text(p.text), 6000)}});
}

asio::awaitable<ToolResult> list_page_links(Json args, WebToolsConfig config) {
  auto page = co_await fetch_tool_page(std::move(args), std::move(config), "web_links");
  if (auto* error = std::get_if<ToolRuntimeError>(&page)) co_return std::move(*error);
  const auto& p = std::get<WebResponse>(page);
  co_return links_report(p.url, p.text);
}

asio::awaitable<ToolResult> search_web(Json args, WebToolsConfig config) {
  const std::string query = request_text(args);
  if (is_unicode_blank(query)) {
    co_return ToolRuntimeError::execution_failed("stealth_search", "stealth_search requires a search query.");
  }
  WebRequest request;
  request.url = search_address(config.search_url, query);
  request.user_agent = std::string(kSearchAgent);
  request.timeout_ms = config.request_timeout_ms;

  std::optional<std::string> recorded;
  std::string page;
  // Statuses 400 to 599 and transport errors count as failures. recorded holds the latest one and
  // is cleared on success, so after the loop it alone tells whether there is a page to read.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto resp = co_await fetch(request);
    if (resp && (resp->status < 400 || resp->status > 599)) {
      page = std::move(resp->text);
      recorded.reset();
      break;
    }
    recorded =
        resp ? "HTTP Error: " + http_error_text(resp->status, resp->url) : "Network Error: " + resp.error().message();
    // No pause follows the last attempt: with the default configuration, three failures cost two
    // waits of one second.
    if (attempt < 3) {
      std::fputs(fmt::format("⚠️ Search attempt {} failed, retrying in 1s...\n", attempt).c_str(), stdout);
      std::fflush(stdout);
      asio::steady_timer timer(co_await asio::this_coro::executor, config.retry_delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  if (recorded) co_return ToolRuntimeError::execution_failed("stealth_search", "Failed after 3 attempts: " + *recorded);

  auto results = rank_search_results(read_search_results(page, config.redirect_host), query);
  // Finding nothing is a normal answer, not a tool error.
  if (results.empty()) co_return fmt::format("No search results found for '{}'.", trim_unicode(query));
  co_return search_results_block(results);
}

}  // namespace kestrune::tools
