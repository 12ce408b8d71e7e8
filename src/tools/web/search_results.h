// Search results: how the search engine's HTML results page becomes a list of
// SearchResult records, how the list is ranked against the query, and the
// "---SEARCH_RESULTS---" block in which the list travels to the chat view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

struct SearchResult {
  std::string title;
  std::string url;
  std::string snippet;
  std::optional<std::string> image_url;  // never set for web results

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// The matches of the result pattern over one page, in page order, without
// overlap. The page must outlive the reader.
class SearchMatches {
 public:
  // `redirect_host` is the engine's own domain, as in "<host>/l/?uddg=".
  SearchMatches(std::string_view page, std::string redirect_host);

  struct Groups {
    std::string_view url;
    std::string_view title;
    std::string_view snippet;
  };
  std::optional<Groups> next();
  const std::string& redirect_host() const { return redirect_host_; }
  // Reads every match's groups with the full pattern (the slow, plain way),
  // so that tests can hold the quick way against it.
  void use_full_pattern_for_groups() { exact_groups_only_ = true; }

 private:
  std::string_view rest_;
  std::string redirect_host_;
  bool exact_groups_only_ = false;
};

// The next match that makes a record (title and url not empty), or none at
// the end of the page.
std::optional<SearchResult> next_search_result(SearchMatches& matches);

std::vector<SearchResult> read_search_results(std::string_view page, const std::string& redirect_host);

// Most query words (3 bytes or more, lower-cased) found in the lower-cased
// title first; page order among equals; at most `keep` records.
std::vector<SearchResult> rank_search_results(std::vector<SearchResult> results, std::string_view query,
                                              size_t keep = 8);

// "---SEARCH_RESULTS---\n" and the compact JSON array of the records.
std::string search_results_block(const std::vector<SearchResult>& results);

// The list that follows the marker, read strictly: a JSON array (nothing but
// white space after it) of objects whose "title", "url" and "snippet" are
// texts and whose "image_url", when given, is a text or null; other keys are
// skipped. Any other shape gives none.
std::optional<std::vector<SearchResult>> parse_search_results_list(std::string_view json_text);

// Percent-decodes pairs of hex digits; an escape that is not one stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace kestrune::tools
