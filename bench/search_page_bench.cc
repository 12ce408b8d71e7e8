// Reading the search engine's results page: a 200 KB page of result blocks
// (titles with markup, entities, redirect links) through the result pattern,
// the record reader, the ranking and the results block.
#include "tools/web/search_results.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

// Adds whole blocks until the target is reached, so the page ends up slightly larger than asked:
// by part of a block and the closing tags.
std::string results_page(size_t target_bytes) {
  std::string page = "<html><head><title>q at DuckDuckGo</title><style>.result{}</style></head><body>";
  for (int i = 0; page.size() < target_bytes; ++i) {
    // The counter fills all six places, so no two results share an address. For i = 7 the
    // redirect's uddg value decodes to example7.com/path/page?id=7, and the title ends in "guide
    // 7".
    page += fmt::format(
        "<div class=\"result results_links results_links_deep web-result \">\n"
        "  <div class=\"links_main links_deep result__body\">\n"
        "    <h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" "
        "href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample{}.com%2Fpath%2Fpage%3Fid%3D{}&amp;rut=abcdef{}\">"
        "<b>Rust</b> programming &amp; the <b>language</b> guide {}</a></h2>\n"
        "    <a class=\"result__snippet\" href=\"https://example{}.com/\">A snippet about <b>rust</b> "
        "language&nbsp;features, number {} &#39;quoted&#39; and &lt;tags&gt; in the text.</a>\n"
        "  </div>\n</div>\n",
        i, i, i, i, i, i);
  }
  return page + "</body></html>";
}

// The page is built once, outside the timed loop, and is const, so each iteration reads the same
// text and pays for all three stages.
void BM_ParseSearchPage200KB(benchmark::State& state) {
  const std::string page = results_page(200 * 1024);
  for (auto _ : state) {
    auto results = kestrune::tools::read_search_results(page, "duckduckgo.com");
    auto ranked = kestrune::tools::rank_search_results(std::move(results), "rust language guide");
    benchmark::DoNotOptimize(kestrune::tools::search_results_block(ranked));
  }
  // Uses the page's real size, not the 204,800 bytes asked for, so the throughput counts what was
  // read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ParseSearchPage200KB)->Unit(benchmark::kMillisecond);

// The matches alone, groups read the quick way and with the full pattern.
void BM_MatchOnly(benchmark::State& state) {
  const std::string page = results_page(200 * 1024);
  for (auto _ : state) {
    // A new matcher for each iteration, since next() has walked the last one to its end.
    kestrune::tools::SearchMatches m(page, "duckduckgo.com");
    int n = 0;
    while (m.next()) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_MatchOnly)->Unit(benchmark::kMillisecond);

// The same walk over the same page as BM_MatchOnly, so the gap between the two figures is what the
// quick reading of groups saves.
void BM_MatchOnlyFullPattern(benchmark::State& state) {
  const std::string page = results_page(200 * 1024);
  for (auto _ : state) {
    kestrune::tools::SearchMatches m(page, "duckduckgo.com");
    // Chosen before the first next(), so it covers every match counted.
    m.use_full_pattern_for_groups();
    int n = 0;
    while (m.next()) ++n;
    // Keeps the count in use, so the compiler cannot drop it as dead code.
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_MatchOnlyFullPattern)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
