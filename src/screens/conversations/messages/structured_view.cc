#include "screens/conversations/messages/structured_view.h"

#include "core/text.h"
#include "screens/conversations/messages/markdown_text.h"
#include "ui/display_helpers.h"

#include <string>
#include <vector>

namespace kestrune::screens::conversations {
namespace {

bool is_data_chart(const std::string& type) {
  const std::string t = ascii_lower(type);
  return t == "line" || t == "data" || t == "bar" || t == "pie";
}

}  // namespace

std::string chart_block_text(const engine::ChartPart& chart) {
  std::string text = chart.value.value_or("");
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
  if (!bubbles.empty()) regions.push_back(div(cls("flex flex-col gap-3"), std::move(bubbles)));
  std::vector<Element> charts;
  for (size_t i = 0; i < props.response.charts.size(); ++i) {
    charts.push_back(keyed(Str(std::to_string(i)),
                           pre(cls("max-w-[95%] overflow-x-auto whitespace-pre-wrap break-words rounded-xl border "
                                   "border-slate-200 bg-slate-50 p-3 text-xs text-slate-600"),
                               test_id("chart-block-text"), Str(chart_block_text(props.response.charts[i])))));
  }
  if (!charts.empty()) regions.push_back(div(cls("flex flex-col gap-3"), std::move(charts)));
  return div(cls("flex flex-col gap-4"), test_id("structured-view"), std::move(regions));
}

}  // namespace kestrune::screens::conversations
