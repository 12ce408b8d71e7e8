/*
 * Lays out an engine result as a column of regions, each added only when it has something to show.
 * Messages become bubbles, sources and files become boxed groups, and charts pass through
 * chart_block_kind and chart_block_text, which settle the view and the text that ChartBlock
 * receives. Hiding the evidence drops the sources here, while for charts the flag is handed on to
 * ChartBlock.
 */
#include "screens/conversations/messages/structured_view.h"

#include "core/text.h"
#include "screens/conversations/messages/chart_block.h"
#include "screens/conversations/messages/markdown_text.h"
#include "screens/conversations/messages/structured_parts.h"
#include "ui/display_helpers.h"

#include <string>
#include <vector>

namespace kestrune::screens::conversations {
namespace {

// Lowers the case itself because chart_block_text passes the type as it came; for
// chart_block_kind, which has lowered it already, the second pass changes nothing.
bool is_data_chart(const std::string& type) {
  const std::string t = ascii_lower(type);
  return t == "line" || t == "data" || t == "bar" || t == "pie";
}

ui::Element region_box(std::vector<ui::Element> children, ui::Str test) {
  using namespace ui;
  return div(cls("w-full max-w-[95%]"), test_id(std::move(test)), std::move(children));
}

}  // namespace

// "SVG" gives kMarkup and "Pie" gives kDataChart; an empty or unfamiliar type falls through to
// kChartAsset.
BlockKind chart_block_kind(const std::string& chart_type) {
  const std::string t = ascii_lower(chart_type);
  if (t == "html" || t == "svg") return BlockKind::kMarkup;
  if (is_data_chart(t)) return BlockKind::kDataChart;
  return BlockKind::kChartAsset;
}

std::string chart_block_text(const engine::ChartPart& chart) {
  std::string text = chart.value.value_or("");
  // Only the first character is looked at: for a "bar" chart an empty value or one starting with
  // "{" is replaced by the serialized part, while "[4, 8]" is kept. Markup and chart files keep
  // their value even when it is empty.
  if (is_data_chart(chart.chart_type) && (text.empty() || text.front() == '{')) {
    text = engine::serialize_chart_part(chart);
  }
  return text;
}

ui::Element StructuredView(const StructuredViewProps& props) {
  using namespace ui;
  std::vector<Element> regions;
  std::vector<Element> bubbles;
  for (size_t i = 0; i < props.response.messages.size(); ++i) {
    const auto& part = props.response.messages[i];
    // Keyed by position ("msg-0", "msg-1"), so messages added at the end leave the earlier keys
    // unchanged, and two messages with the same text still have different keys.
    bubbles.push_back(keyed(
        Str("msg-" + std::to_string(i)),
        div(cls("group relative w-fit max-w-[95%] rounded-2xl rounded-tl-sm border border-blue-100 bg-[#f5f8ff] px-4 "
                "py-3 text-slate-800"),
            test_id("assistant-bubble"),
            button(cls("absolute right-2 top-2 rounded-md p-1 text-slate-300 opacity-0 transition-opacity "
                       "hover:text-slate-500 group-hover:opacity-100"),
                   title("Copy message"), test_id("copy-message"), on_click(on_copy_text(part.message)),
                   material_icon("content_copy", 14)),
            component(MarkdownText, MarkdownTextProps{part.message, part.role == "user"}))));
  }
  // The region is skipped when empty, since an empty child would still take up a gap in the
  // column.
  if (!bubbles.empty()) regions.push_back(div(cls("flex flex-col gap-3"), std::move(bubbles)));
  const auto& r = props.response;
  if (!r.sources.empty() && !props.hide_evidence) {
    std::vector<Element> cards;
    for (const auto& source : r.sources) cards.push_back(component(SourceCard, SourceCardProps{source}));
    std::vector<Element> box;
    box.push_back(div(cls("mb-2 text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Sources"));
    box.push_back(div(cls("grid grid-cols-1 gap-2 md:grid-cols-2"), std::move(cards)));
    regions.push_back(region_box(std::move(box), "structured-sources"));
  }
  if (!r.attachments.empty()) {
    std::vector<Element> files;
    for (const auto& path : r.attachments) {
      // The key is the path itself, so it does not depend on the file's place in the list.
      files.push_back(keyed(Str(path), component(FilePreview, FilePreviewProps{attachment_for_path(path)})));
    }
    std::vector<Element> box;
    box.push_back(div(cls("flex flex-wrap gap-3"), std::move(files)));
    regions.push_back(region_box(std::move(box), "structured-files"));
  }
  std::vector<Element> charts;
  for (const auto& chart : r.charts) {
    const auto kind = static_cast<uint8_t>(chart_block_kind(chart.chart_type));
    std::string text = chart_block_text(chart);
    // The key has to be made while the text is still here, because the text is moved into the
    // props just below. Kind and text both go into it, the same two values the block is drawn
    // from.
    std::string key = chart_block_key(kind, text);
    charts.push_back(
        keyed(Str(std::move(key)), component(ChartBlock, ChartBlockProps{std::move(text), kind, props.hide_evidence})));
  }
  if (!charts.empty()) regions.push_back(div(cls("flex max-w-[95%] flex-col gap-3"), std::move(charts)));
  std::vector<Element> unknown;
  for (const auto& part : r.unknown) unknown.push_back(component(UnknownRenderer, UnknownRendererProps{part}));
  if (!unknown.empty()) regions.push_back(div(cls("flex flex-col gap-3"), std::move(unknown)));
  return div(cls("flex flex-col gap-4"), test_id("structured-view"), std::move(regions));
}

}  // namespace kestrune::screens::conversations
