// An engine result drawn inside the assistant row: its message texts, one
// bubble each with a copy button. Charts are shown as their text, preformatted
// and escaped; sources, files and parts of unknown kinds have views of their own.
#pragma once

#include "engine/structured_result.h"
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

}  // namespace kestrune::screens::conversations
