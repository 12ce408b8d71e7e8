#include "engine/tools/search_results.h"

#include "engine/tools/html_text.h"
#include "engine/tools/tool_args.h"
#include "engine/tools/unicode_text.h"

#include <re2/re2.h>

#include <algorithm>

namespace kestrune::tools {

namespace {

const RE2& result_re() {
  static const RE2 re(
      "(?s)<div[^>]*class=\"[^\"]*result[^\"]*\"[^>]*>.*?<a[^>]*class=\"[^\"]*result__a[^\"]*\"[^>]*href=\""
      "(?P<url>[^\"]+)\"[^>]*>(?P<title>.*?)</a>.*?(?:<a[^>]*class=\"[^\"]*result__snippet[^\"]*\"[^>]*>|"
      "<div[^>]*class=\"[^\"]*result__snippet[^\"]*\"[^>]*>)(?P<snippet>.*?)</(?:a|div)>");
  return re;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The engine's redirect link "<host>/l/?uddg=<target>&..." names its target
// in the uddg parameter.
std::string resolve_redirect_link(std::string url, const std::string& host) {
  if (host.empty() || url.find(host + "/l/?uddg=") == std::string::npos) return url;
  size_t start = url.find("uddg=") + 5;
  size_t end = url.find('&', start);
  std::string target = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (target.find('%') == std::string::npos) return target;
  std::string decoded = percent_decode(target);
  if (!is_valid_utf8(decoded)) return url;
  return decoded;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

SearchMatches::SearchMatches(std::string_view page, std::string redirect_host)
    : rest_(page), redirect_host_(std::move(redirect_host)) {}

std::optional<SearchMatches::Groups> SearchMatches::next() {
  re2::StringPiece input(rest_.data(), rest_.size());
  re2::StringPiece url, title, snippet;
  if (!RE2::FindAndConsume(&input, result_re(), &url, &title, &snippet)) {
    rest_ = {};
    return std::nullopt;
  }
  rest_ = std::string_view(input.data(), input.size());
  return Groups{{url.data(), url.size()}, {title.data(), title.size()}, {snippet.data(), snippet.size()}};
}

std::optional<SearchResult> next_search_result(SearchMatches& matches) {
  while (auto groups = matches.next()) {
    std::string url = decode_html_entities(groups->url);
    if (url.starts_with("//")) url = "https:" + url;
    url = resolve_redirect_link(std::move(url), matches.redirect_host());
    SearchResult result{html_to_text(groups->title), std::move(url), html_to_text(groups->snippet), std::nullopt};
    if (!result.title.empty() && !result.url.empty()) return result;
  }
  return std::nullopt;
}

std::vector<SearchResult> read_search_results(std::string_view page, const std::string& redirect_host) {
  SearchMatches matches(page, redirect_host);
  std::vector<SearchResult> out;
  while (auto r = next_search_result(matches)) out.push_back(std::move(*r));
  return out;
}

std::vector<SearchResult> rank_search_results(std::vector<SearchResult> results, std::string_view query,
                                              size_t keep) {
  std::vector<std::string> words;
  for (const auto& word : split_white_space(unicode_lower(query))) {
    if (word.size() >= 3) words.push_back(word);
  }
  std::vector<std::pair<size_t, SearchResult*>> scored;
  scored.reserve(results.size());
  for (auto& r : results) {
    std::string title = unicode_lower(r.title);
    size_t score = 0;
    for (const auto& w : words) score += title.find(w) != std::string::npos ? 1 : 0;
    scored.emplace_back(score, &r);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SearchResult> out;
  for (size_t i = 0; i < scored.size() && i < keep; ++i) out.push_back(std::move(*scored[i].second));
  return out;
}

std::string search_results_block(const std::vector<SearchResult>& results) {
  Json list = Json::array();
  for (const auto& r : results) {
    list.push_back(Json{{"title", r.title},
                        {"url", r.url},
                        {"snippet", r.snippet},
                        {"image_url", r.image_url ? Json(*r.image_url) : Json(nullptr)}});
  }
  return "---SEARCH_RESULTS---\n" + compact_json(list);
}

}  // namespace kestrune::tools
