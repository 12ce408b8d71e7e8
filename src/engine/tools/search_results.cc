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

// The result pattern's pieces, for reading the groups of a match already found.
const RE2& block_open_re() {
  static const RE2 re("(?s)<div[^>]*class=\"[^\"]*result[^\"]*\"[^>]*>");
  return re;
}
const RE2& title_link_re() {
  static const RE2 re("(?s)<a[^>]*class=\"[^\"]*result__a[^\"]*\"[^>]*href=\"([^\"]+)\"[^>]*>");
  return re;
}
const RE2& snippet_open_re() {
  static const RE2 re(
      "(?s)<a[^>]*class=\"[^\"]*result__snippet[^\"]*\"[^>]*>|<div[^>]*class=\"[^\"]*result__snippet[^\"]*\"[^>]*>");
  return re;
}

size_t end_of(re2::StringPiece piece, re2::StringPiece text) {
  return static_cast<size_t>(piece.data() + piece.size() - text.data());
}

// The leftmost match of a tag pattern at or after pos, tried only where a
// tag with one of the pattern's opening texts starts: the same match as an
// unanchored search, without running the automaton over the text between.
bool find_tag(const RE2& re, re2::StringPiece text, size_t pos, std::initializer_list<std::string_view> opens,
              re2::StringPiece* groups, int n) {
  std::string_view t(text.data(), text.size());
  for (size_t p = t.find('<', pos); p != t.npos; p = t.find('<', p + 1)) {
    bool candidate = false;
    for (auto open : opens) candidate = candidate || t.compare(p, open.size(), open) == 0;
    if (candidate && re.Match(text, p, text.size(), RE2::ANCHOR_START, groups, n)) return true;
  }
  return false;
}

// Reads the groups of one whole match by walking its pieces in order, each
// lazy gap taking the first place where the next piece matches. When that
// first choice carries through to the match's end it is the choice the full
// pattern makes too (the pattern prefers exactly these choices, in this
// order); otherwise the caller asks the full pattern.
std::optional<SearchMatches::Groups> split_match(re2::StringPiece m) {
  re2::StringPiece piece[2];
  if (!block_open_re().Match(m, 0, m.size(), RE2::ANCHOR_START, piece, 1)) return std::nullopt;
  size_t pos = end_of(piece[0], m);
  if (!find_tag(title_link_re(), m, pos, {"<a"}, piece, 2)) return std::nullopt;
  re2::StringPiece url = piece[1];
  pos = end_of(piece[0], m);
  std::string_view text(m.data(), m.size());
  size_t title_end = text.find("</a>", pos);
  if (title_end == text.npos) return std::nullopt;
  std::string_view title = text.substr(pos, title_end - pos);
  pos = title_end + 4;
  if (!find_tag(snippet_open_re(), m, pos, {"<a", "<div"}, piece, 1)) return std::nullopt;
  pos = end_of(piece[0], m);
  size_t close_a = text.find("</a>", pos);
  size_t close_div = text.find("</div>", pos);
  size_t close = std::min(close_a, close_div);
  if (close == text.npos) return std::nullopt;
  size_t match_end = close + (close == close_a ? 4 : 6);
  if (match_end != text.size()) return std::nullopt;
  return SearchMatches::Groups{{url.data(), url.size()}, title, text.substr(pos, close - pos)};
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
  re2::StringPiece whole;
  // Finding the match's bounds needs no groups, which keeps the search on
  // RE2's fast automaton; the groups are read from the match alone.
  if (!result_re().Match(input, 0, input.size(), RE2::UNANCHORED, &whole, 1)) {
    rest_ = {};
    return std::nullopt;
  }
  rest_ = rest_.substr(end_of(whole, input));
  if (!exact_groups_only_) {
    if (auto groups = split_match(whole)) return groups;
  }
  re2::StringPiece g[4];
  result_re().Match(whole, 0, whole.size(), RE2::ANCHOR_BOTH, g, 4);
  return Groups{{g[1].data(), g[1].size()}, {g[2].data(), g[2].size()}, {g[3].data(), g[3].size()}};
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
