#include "screens/conversations/messages/chart_block.h"

#include "core/text.h"
#include "screens/conversations/messages/chart_files.h"
#include "screens/conversations/messages/data_chart.h"
#include "screens/conversations/messages/search_block.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/host_services.h"
#include "ui/sanitize.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrune::screens::conversations {
namespace {

// The page rasterises only the charts it draws itself.
constexpr std::string_view kNoFramePng =
    "This chart is drawn in its own frame and cannot be saved as PNG; save the SVG instead.";

std::string next_block_id() {
  static uint64_t n = 0;
  return "chart-block-" + std::to_string(++n);
}

ui::Element markup_box(const ui::SanitizedHtml& html) {
  using namespace ui;
  return div(cls("dangerous-svg-container w-full p-4 lg:p-8 [&>svg]:block [&>svg]:h-auto [&>svg]:w-full"),
             test_id("chart-markup"), inner_html(html));
}

struct MarkupProps {
  std::string text;
  bool operator==(const MarkupProps&) const = default;
};
ui::Element ChartMarkup(const MarkupProps& props) {
  const auto& html = ui::use_memo_keyed(props.text, [](const std::string& t) { return ui::sanitize_html(t); });
  return markup_box(html);
}

// Put first into a chart frame's document: it tells the page the height of
// what the frame holds, so the frame fits its chart instead of a fixed box.
constexpr std::string_view kFrameHeightReport =
    "<script>(function(){function r(){var b=document.body;if(!b)return;"
    "parent.postMessage({kestruneFrameHeight:Math.max(b.scrollHeight,b.offsetHeight)},'*');}"
    "addEventListener('load',r);addEventListener('resize',r);"
    "if(window.ResizeObserver)addEventListener('DOMContentLoaded',function(){new "
    "ResizeObserver(r).observe(document.body);});"
    "})();</script>";

// After the opening head (or html) tag, so a document's doctype stays first.
std::string with_height_report(const std::string& document) {
  const std::string lower = ascii_lower(document);
  for (std::string_view tag : {"<head", "<html"}) {
    const auto at = lower.find(tag);
    if (at == std::string::npos) continue;
    const auto end = document.find('>', at);
    if (end == std::string::npos) break;
    return document.substr(0, end + 1) + std::string(kFrameHeightReport) + document.substr(end + 1);
  }
  return std::string(kFrameHeightReport) + document;
}

// An HTML chart whose scripts draw it: in a frame of its own where the host
// can serve one, else its static markup. The address is taken once per block
// (it serves a single load). The frame starts small and grows to its content.
ui::Element ChartFrame(const MarkupProps& props) {
  using namespace ui;
  const auto& address =
      use_memo_keyed(props.text, [](const std::string& t) { return publish_frame(with_height_report(t)); });
  if (!address) return component(ChartMarkup, props);
  return iframe(cls("block h-[240px] w-full border-0"), test_id("chart-frame"), data("fit-height", "true"),
                frame_src(*address), sandbox("allow-scripts"), title("Visualization"), attr("loading", "lazy"));
}

ui::Element save_label(int state, std::string_view icon, std::string_view text, std::string_view icon_class) {
  using namespace ui;
  if (state == kSaving) return span("Saving...");
  if (state == kSaved) return span("Saved! ✅");
  return span(cls("flex items-center gap-1"), material_icon(Str(std::string(icon)), 12, Str(std::string(icon_class))),
              Str(std::string(text)));
}

ui::Task<std::optional<std::string>> no_chart_file() { co_return std::nullopt; }

}  // namespace

std::string chart_block_key(uint8_t kind, const std::string& content) {
  return std::to_string(kind) + ":" + std::to_string(std::hash<std::string>{}(content)) + ":" +
         std::to_string(content.size());
}

ui::Element ChartBlock(const ChartBlockProps& props) {
  using namespace ui;
  const auto kind = static_cast<BlockKind>(props.kind);
  const std::string block_id = use_signal<std::string>([] { return next_block_id(); }).peek();
  auto svg_state = use_signal<int>(kSaveIdle);
  auto png_state = use_signal<int>(kSaveIdle);
  // Only chart-file blocks read a file; the others finish with nothing at once.
  auto chart_file = use_resource([content = props.content, is_file = kind == BlockKind::kChartAsset]() {
    return is_file ? load_chart_file(content) : no_chart_file();
  });

  if (kind == BlockKind::kSearchResults) {
    return component(SearchBlock, SearchBlockProps{props.content, props.hide_evidence});
  }

  Element chart;
  switch (props.kind) {
    case static_cast<uint8_t>(BlockKind::kMarkup):
      chart = component(ChartMarkup, MarkupProps{props.content});
      break;
    case static_cast<uint8_t>(BlockKind::kHtmlChart):
      chart = component(ChartFrame, MarkupProps{props.content});
      break;
    case static_cast<uint8_t>(BlockKind::kChartAsset):
      if (!chart_file.value()) {
        chart = div(cls("flex h-[200px] items-center justify-center gap-2 text-sm text-slate-400"),
                    test_id("chart-file-pending"),
                    div(cls("size-4 animate-spin rounded-full border-2 border-blue-500 border-t-transparent")),
                    "Preparing visualization...");
      } else if (!*chart_file.value()) {
        chart = div(cls("flex h-[200px] items-center justify-center text-sm text-red-400"),
                    test_id("chart-file-failed"), "Failed to load chart asset.");
      } else {
        chart = component(ChartFrame, MarkupProps{**chart_file.value()});
      }
      break;
    case static_cast<uint8_t>(BlockKind::kDataChart):
      chart = component(DataChart, DataChartProps{props.content});
      break;
    default:
      break;
  }

  // A chart in a frame is out of the page's reach: its own markup is what the SVG button saves.
  std::optional<std::string> framed;
  if (kind == BlockKind::kHtmlChart) framed = props.content;
  if (kind == BlockKind::kChartAsset && chart_file.value() && *chart_file.value()) framed = **chart_file.value();
  // HTML charts and chart files are drawn in their own frame, out of the page's reach.
  const bool png_reachable = kind != BlockKind::kHtmlChart && kind != BlockKind::kChartAsset;
  const int svg = svg_state();
  const int png = png_state();
  return div(
      cls("flex w-full flex-col gap-2"), id_attr(block_id), test_id("chart-block"),
      data("kind", Str(std::to_string(props.kind))),
      div(cls("overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm"), test_id("chart-card"),
          std::move(chart)),
      div(cls("flex items-center justify-between px-2"),
          div(cls("flex items-center gap-1.5"), material_icon("query_stats", 14, "text-slate-400"),
              span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Dynamic Insight")),
          div(cls("flex items-center gap-2"),
              // Both keep their width through "Saving..." and "Saved! ✅": nothing beside them moves.
              button(cls("flex min-w-[5.5rem] justify-center rounded-md px-2 py-1 text-[11px] text-slate-500 "
                         "hover:bg-slate-100"),
                     test_id("chart-save-svg"), on_click([block_id, svg_state, framed] {
                       if (svg_state.peek() == kSaveIdle) on_chart_capture(block_id, svg_state, framed);
                     }),
                     save_label(svg, "download", "SVG", "text-slate-400")),
              button(cls("flex min-w-[5.5rem] justify-center rounded-md bg-blue-600 px-2 py-1 text-[11px] text-white "
                         "shadow-sm hover:bg-blue-700 disabled:opacity-50"),
                     test_id("chart-save-png"), disabled(png != kSaveIdle || !png_reachable),
                     title(png_reachable ? Str("Save as PNG") : Str(kNoFramePng)),
                     on_click([block_id, png_state] { on_chart_export_png(block_id, png_state); }),
                     save_label(png, "image", "PNG", "text-white")))));
}

}  // namespace kestrune::screens::conversations
