// One chart or search block of a reply: the chart in a white card with a
// toolbar that saves it as SVG or PNG, or, for search results, the result
// cards alone. Markup written by a model (kinds 0 to 2) is sanitized before
// it reaches the page: scripts, event attributes, foreign objects and remote
// pictures never survive, so an HTML chart shows its static markup.
#pragma once

#include "screens/conversations/messages/legacy_blocks.h"
#include "ui/element.h"

#include <cstdint>
#include <string>

namespace kestrune::screens::conversations {

struct ChartBlockProps {
  std::string content;
  uint8_t kind = 0;  // BlockKind; other values draw an empty card
  bool hide_evidence = false;
  bool operator==(const ChartBlockProps&) const = default;
};
ui::Element ChartBlock(const ChartBlockProps& props);

// The render key of a block: its kind and content, so a block never keeps
// another conversation's chart.
std::string chart_block_key(uint8_t kind, const std::string& content);

}  // namespace kestrune::screens::conversations
