// The small building blocks of the execution trace panel, one component per
// file: a status badge, a grey chip, a label over a value, a label over a
// preformatted text, the empty state and the loading card. Every text is shown
// as text, never as markup.
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens::execution_trace {

struct StatusBadgeProps {
  std::string status;
  bool operator==(const StatusBadgeProps&) const = default;
};
ui::Element StatusBadge(const StatusBadgeProps& props);

struct TraceChipProps {
  std::string label;
  bool operator==(const TraceChipProps&) const = default;
};
ui::Element TraceChip(const TraceChipProps& props);

struct TraceMetaRowProps {
  std::string label;
  std::string value;
  bool operator==(const TraceMetaRowProps&) const = default;
};
ui::Element TraceMetaRow(const TraceMetaRowProps& props);

struct TraceTextBlockProps {
  std::string label;
  std::string text;
  bool operator==(const TraceTextBlockProps&) const = default;
};
ui::Element TraceTextBlock(const TraceTextBlockProps& props);

struct EmptyTraceStateProps {
  std::string title;
  std::string description;
  bool operator==(const EmptyTraceStateProps&) const = default;
};
ui::Element EmptyTraceState(const EmptyTraceStateProps& props);

ui::Element TraceLoader();

}  // namespace kestrune::screens::execution_trace
