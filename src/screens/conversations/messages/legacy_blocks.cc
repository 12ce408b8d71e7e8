/*
 * Cuts a cleaned reply at its marker texts: what precedes the first chosen marker becomes the
 * introduction, and the trimmed text after each chosen marker becomes a block of that marker's
 * kind.
 */
#include "screens/conversations/messages/legacy_blocks.h"

#include "core/text.h"

namespace kestrune::screens::conversations {
namespace {

struct Marker {
  std::string_view text;
  BlockKind kind;
};
constexpr Marker kMarkers[] = {
    {"---CHART_HTML---", BlockKind::kHtmlChart},
    {"---CHART_ASSET---", BlockKind::kChartAsset},
    {"---SEARCH_RESULTS---", BlockKind::kSearchResults},
};

const Marker* first_marker_by_table(std::string_view rest, size_t& pos) {
  for (const auto& m : kMarkers) {
    if (auto at = rest.find(m.text); at != std::string_view::npos) {
      pos = at;
      return &m;
    }
  }
  return nullptr;
}

size_t earliest_marker(std::string_view text) {
  // npos is the largest size_t, so a marker that is absent never wins the minimum, and npos comes
  // back when none occurs.
  size_t best = std::string_view::npos;
  for (const auto& m : kMarkers) best = std::min(best, text.find(m.text));
  return best;
}

}  // namespace

LegacyParse split_legacy_blocks(std::string_view cleaned) {
  LegacyParse out;
  std::string_view rest = cleaned;
  bool found = false;
  while (!rest.empty()) {
    size_t pos = 0;
    const Marker* marker = first_marker_by_table(rest, pos);
    if (!marker) break;
    found = true;
    // "Hi---CHART_HTML---A---SEARCH_RESULTS---B" gives the intro "Hi", then blocks "A" and "B". A
    // reply that opens with the chosen marker gets no intro here.
    if (pos > 0 && !out.intro) out.intro = trim(rest.substr(0, pos));
    const std::string_view after = rest.substr(pos + marker->text.size());
    const size_t next = earliest_marker(after);
    if (next == std::string_view::npos) {
      out.blocks.push_back({trim(after), marker->kind});
      break;
    }
    out.blocks.push_back({trim(after.substr(0, next)), marker->kind});
    rest = after.substr(next);
  }
  if (!found) out.intro = std::string(cleaned);
  return out;
}

}  // namespace kestrune::screens::conversations
