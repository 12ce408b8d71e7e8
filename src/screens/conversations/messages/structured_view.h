// An engine result drawn inside the assistant row, in a fixed order: its
// message texts (one bubble each, with a copy button), the cited sources
// (unless the message hides its evidence), the produced files, the charts and
// the parts of kinds the view does not know.
#pragma once

#include "engine/structured_result.h"
#include "screens/conversations/messages/legacy_blocks.h"
#include "ui/element.h"

namespace kestrune::screens::conversations {

struct StructuredViewProps {
  engine::StructuredResponse response;
  bool hide_evidence = false;
  bool operator==(const StructuredViewProps&) const = default;
};
ui::Element StructuredView(const StructuredViewProps& props);

// The text a chart part carries to its view: its value, or, for a data chart
// without a usable value, the part's own JSON.
std::string chart_block_text(const engine::ChartPart& chart);
// "html"/"svg": markup; "line", "data", "bar", "pie": a data chart; else a chart file (any case).
BlockKind chart_block_kind(const std::string& chart_type);

}  // namespace kestrune::screens::conversations
