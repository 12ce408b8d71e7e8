// The native web tools: browse (web_browse, stealth_browse), search
// (web_search, stealth_search), extract (web_extract) and links (web_links).
// Each call builds its own request; pages are fetched over http or https only
// and their texts are bounded before they leave the tool.
#pragma once

#include "tools/common/tool_args.h"
#include "tools/common/tool_result.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace kestrune::tools {

struct WebToolsConfig {
  // The engine's HTML results page; the query goes into the parameter q.
  std::string search_url = "https://html.duckduckgo.com/html/";
  // The engine's own domain as it appears in its redirect links.
  std::string redirect_host = "duckduckgo.com";
  std::chrono::milliseconds retry_delay{1000};
  long request_timeout_ms = 30000;
};

boost::asio::awaitable<ToolResult> browse_page(Json args, WebToolsConfig config);
boost::asio::awaitable<ToolResult> search_web(Json args, WebToolsConfig config);
boost::asio::awaitable<ToolResult> extract_page(Json args, WebToolsConfig config);
boost::asio::awaitable<ToolResult> list_page_links(Json args, WebToolsConfig config);

// The parts of the tools that need no network, for callers that already
// hold a page.
std::string page_report(const std::string& final_url, long status, const std::string& html);
std::string links_report(const std::string& final_url, const std::string& html);

}  // namespace kestrune::tools
