#include "tools/web/search_results.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/common/tool_args.h"
#include "tools/web/html_text.h"

#include <re2/re2.h>

#include <algorithm>
#include <utility>
#include <vector>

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

enum class TagEnd { kNoMatch, kEnd, kUnknown };

// Matches "<name[^>]*class="[^"]*needle[^"]*"[^>]*>" at p without the
// automaton. When no class value between p and the first ">" runs past that
// ">", every way the pattern can match ends there, so the answer is exact;
// otherwise it is unknown and the caller asks RE2.
TagEnd quick_tag_end(std::string_view t, size_t p, std::string_view needle, size_t* end) {
  size_t gt = t.find('>', p);
  if (gt == t.npos) return TagEnd::kNoMatch;
  bool found = false;
  for (size_t k = t.find("class=\"", p); k != t.npos && k < gt; k = t.find("class=\"", k + 1)) {
    size_t close = t.find('"', k + 7);
    if (close == t.npos || close > gt) return TagEnd::kUnknown;
    found = found || t.substr(k + 7, close - (k + 7)).find(needle) != t.npos;
  }
  if (!found) return TagEnd::kNoMatch;
  *end = gt + 1;
  return TagEnd::kEnd;
}

struct TagPattern {
  const RE2& re;
  std::initializer_list<std::string_view> opens;  // "<a", "<div"
  std::string_view needle;                        // what the class value holds
};

// The end of the leftmost match of a tag pattern at or after pos, tried only
// where a tag with one of its opening texts starts: the same match as an
// unanchored search, without running the automaton over the text between.
std::optional<size_t> find_tag_end(const TagPattern& tag, re2::StringPiece text, size_t pos) {
  std::string_view t(text.data(), text.size());
  for (size_t p = t.find('<', pos); p != t.npos; p = t.find('<', p + 1)) {
    bool candidate = false;
    for (auto open : tag.opens) candidate = candidate || t.compare(p, open.size(), open) == 0;
    if (!candidate) continue;
    size_t end = 0;
    switch (quick_tag_end(t, p, tag.needle, &end)) {
      case TagEnd::kEnd:
        return end;
      case TagEnd::kNoMatch:
        continue;
      case TagEnd::kUnknown:
        break;
    }
    re2::StringPiece whole;
    if (tag.re.Match(text, p, text.size(), RE2::ANCHOR_START, &whole, 1)) return end_of(whole, text);
  }
  return std::nullopt;
}

// The starts of a literal attribute opening ("class=\"") between p and gt,
// with where each value closes; false when a value runs past gt.
bool attribute_values(std::string_view t, size_t p, size_t gt, std::string_view open,
                      std::vector<std::pair<size_t, size_t>>* values) {
  for (size_t k = t.find(open, p); k != t.npos && k < gt; k = t.find(open, k + 1)) {
    size_t start = k + open.size();
    size_t close = t.find('"', start);
    if (close == t.npos || close > gt) return false;
    values->emplace_back(start, close);
  }
  return true;
}

// The title link pattern at p without the automaton, where certain: the
// pattern prefers the last class value holding "result__a", then the last
// non-empty href after it, and ends at the first ">".
TagEnd quick_title_link(std::string_view t, size_t p, std::string_view* url, size_t* end) {
  size_t gt = t.find('>', p);
  if (gt == t.npos) return TagEnd::kNoMatch;
  std::vector<std::pair<size_t, size_t>> classes, hrefs;
  if (!attribute_values(t, p, gt, "class=\"", &classes) || !attribute_values(t, p, gt, "href=\"", &hrefs)) {
    return TagEnd::kUnknown;
  }
  for (auto c = classes.rbegin(); c != classes.rend(); ++c) {
    if (t.substr(c->first, c->second - c->first).find("result__a") == t.npos) continue;
    for (auto h = hrefs.rbegin(); h != hrefs.rend(); ++h) {
      // "href=\"" must open after the class value's closing quote.
      if (h->first - 6 <= c->second || h->second == h->first) continue;
      *url = t.substr(h->first, h->second - h->first);
      *end = gt + 1;
      return TagEnd::kEnd;
    }
  }
  return TagEnd::kNoMatch;
}

// The leftmost title link at or after pos, with its href.
bool find_title_link(re2::StringPiece text, size_t pos, std::string_view* url, size_t* end) {
  std::string_view t(text.data(), text.size());
  for (size_t p = t.find("<a", pos); p != t.npos; p = t.find("<a", p + 1)) {
    switch (quick_title_link(t, p, url, end)) {
      case TagEnd::kEnd:
        return true;
      case TagEnd::kNoMatch:
        continue;
      case TagEnd::kUnknown:
        break;
    }
    re2::StringPiece groups[2];
    if (title_link_re().Match(text, p, text.size(), RE2::ANCHOR_START, groups, 2)) {
      *url = std::string_view(groups[1].data(), groups[1].size());
      *end = end_of(groups[0], text);
      return true;
    }
  }
  return false;
}

// Reads the groups of one whole match by walking its pieces in order, each
// lazy gap taking the first place where the next piece matches. When that
// first choice carries through to the match's end it is the choice the full
// pattern makes too (the pattern prefers exactly these choices, in this
// order); otherwise the caller asks the full pattern.
std::optional<SearchMatches::Groups> split_match(re2::StringPiece m) {
  static const TagPattern block_open{block_open_re(), {"<div"}, "result"};
  static const TagPattern snippet_open{snippet_open_re(), {"<a", "<div"}, "result__snippet"};
  // The match starts with the block's opening tag; only its end is needed.
  std::string_view whole(m.data(), m.size());
  size_t block_end = 0;
  switch (quick_tag_end(whole, 0, "result", &block_end)) {
    case TagEnd::kEnd:
      break;
    case TagEnd::kNoMatch:
      return std::nullopt;
    case TagEnd::kUnknown: {
      re2::StringPiece open;
      if (!block_open.re.Match(m, 0, m.size(), RE2::ANCHOR_START, &open, 1)) return std::nullopt;
      block_end = end_of(open, m);
    }
  }
  std::string_view url;
  size_t pos = 0;
  if (!find_title_link(m, block_end, &url, &pos)) return std::nullopt;
  std::string_view text(m.data(), m.size());
  size_t title_end = text.find("</a>", pos);
  if (title_end == text.npos) return std::nullopt;
  std::string_view title = text.substr(pos, title_end - pos);
  auto snippet_start = find_tag_end(snippet_open, m, title_end + 4);
  if (!snippet_start) return std::nullopt;
  pos = *snippet_start;
  size_t close_a = text.find("</a>", pos);
  size_t close_div = text.find("</div>", pos);
  size_t close = std::min(close_a, close_div);
  if (close == text.npos) return std::nullopt;
  size_t match_end = close + (close == close_a ? 4 : 6);
  if (match_end != text.size()) return std::nullopt;
  return SearchMatches::Groups{url, title, text.substr(pos, close - pos)};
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

std::vector<SearchResult> rank_search_results(std::vector<SearchResult> results, std::string_view query, size_t keep) {
  std::vector<std::string> words;
  const std::string lowered = unicode_lower(query);
  for (const auto word : split_white_space(lowered)) {
    if (word.size() >= 3) words.emplace_back(word);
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

std::optional<std::vector<SearchResult>> parse_search_results_list(std::string_view json_text) {
  if (json_nesting_exceeds(json_text)) return std::nullopt;
  const Json parsed = Json::parse(json_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<SearchResult> out;
  out.reserve(parsed.size());
  for (const auto& entry : parsed) {
    if (!entry.is_object()) return std::nullopt;
    SearchResult r;
    for (auto [key, field] :
         {std::pair{"title", &r.title}, std::pair{"url", &r.url}, std::pair{"snippet", &r.snippet}}) {
      auto it = entry.find(key);
      if (it == entry.end() || !it->is_string()) return std::nullopt;
      *field = it->get<std::string>();
    }
    if (auto it = entry.find("image_url"); it != entry.end() && !it->is_null()) {
      if (!it->is_string()) return std::nullopt;
      r.image_url = it->get<std::string>();
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace kestrune::tools
