// Splits a cleaned free-text reply into its introduction and the chart and
// search blocks embedded in it. The first marker is chosen by table order,
// not by position, so a search block written before an HTML chart ends up in
// the introduction; every later block ends at the earliest next marker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {

// The block kinds the chart view knows.
enum class BlockKind : uint8_t {
  kMarkup = 0,         // html or svg text of a structured chart
  kHtmlChart = 1,      // "---CHART_HTML---"
  kChartAsset = 2,     // "---CHART_ASSET---", or a structured chart of another type
  kSearchResults = 3,  // "---SEARCH_RESULTS---"
  kDataChart = 4,      // a structured line/bar/pie chart
};

struct LegacyBlock {
  std::string text;
  BlockKind kind = BlockKind::kHtmlChart;
  friend bool operator==(const LegacyBlock&, const LegacyBlock&) = default;
};

struct LegacyParse {
  std::optional<std::string> intro;
  std::vector<LegacyBlock> blocks;
  friend bool operator==(const LegacyParse&, const LegacyParse&) = default;
};

LegacyParse split_legacy_blocks(std::string_view cleaned);

}  // namespace kestrune::screens::conversations
