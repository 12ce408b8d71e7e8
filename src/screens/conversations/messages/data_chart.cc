/*
 * Turns the JSON text of a chart into sanitized SVG or an error text, and shows whichever came
 * out. DataChart looks in a memo first and starts render_data_chart as its resource; on a miss
 * that task has draw_data_chart run on the chart pool, then stores the outcome. The memo has no
 * lock, so a pool job does not touch it and hands its outcome back instead. Failures are
 * remembered like pictures, so a bad text is not drawn again while its entry lasts.
 */
#include "screens/conversations/messages/data_chart.h"

#include "core/offload.h"
#include "core/text.h"
#include "tools/charts/render_chart.h"
#include "ui/hooks.h"
#include "ui/sanitize.h"

#include <nlohmann/json.hpp>

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <list>
#include <unordered_map>
#include <utility>

namespace kestrune::screens::conversations {
namespace {

using Json = nlohmann::ordered_json;

// Two threads: charts never take the shared pool's threads from model calls.
boost::asio::thread_pool& chart_pool() {
  static boost::asio::thread_pool pool(2);
  return pool;
}

// Most recently drawn first; bounded so a long session does not keep every picture.
constexpr size_t kRememberedCharts = 64;
struct ChartMemo {
  std::list<std::pair<std::string, DataChartOutcome>> order;
  // List iterators stay valid while other entries come and go, so the map can hold them. List and
  // map must change together.
  std::unordered_map<std::string, decltype(order)::iterator> by_text;
};
ChartMemo& memo() {
  static ChartMemo m;
  return m;
}

void remember(const std::string& content, const DataChartOutcome& outcome) {
  ChartMemo& m = memo();
  // Two loads of one text can both miss and both draw it; the later one replaces the earlier here,
  // so no list node is left without its map entry.
  if (auto it = m.by_text.find(content); it != m.by_text.end()) {
    m.order.erase(it->second);
    m.by_text.erase(it);
  }
  m.order.emplace_front(content, outcome);
  m.by_text[content] = m.order.begin();
  while (m.order.size() > kRememberedCharts) {
    // The key is read from the last list node, so the map entry has to go before that node does. A
    // 65th text pushes out the one drawn longest ago.
    m.by_text.erase(m.order.back().first);
    m.order.pop_back();
  }
}

tools::ChartRequest lenient_request(const Json& value) {
  tools::ChartRequest r;
  r.chart_type = "bar";
  r.title = "Chart";
  if (!value.is_object()) return r;
  if (auto it = value.find("chart_type"); it != value.end() && it->is_string()) r.chart_type = it->get<std::string>();
  if (auto it = value.find("title"); it != value.end() && it->is_string()) r.title = it->get<std::string>();
  if (auto it = value.find("labels"); it != value.end() && it->is_array()) {
    // A mistyped item keeps its place, so labels and data still pair by index: ["a", 3] becomes
    // "a" and "", and [1, "x", 2.5] becomes 1, 0, 2.5.
    for (const auto& l : *it) r.labels.push_back(l.is_string() ? l.get<std::string>() : std::string());
  }
  if (auto it = value.find("data"); it != value.end() && it->is_array()) {
    for (const auto& d : *it) r.data.push_back(d.is_number() ? d.get<double>() : 0.0);
  }
  return r;
}

}  // namespace

Result<tools::ChartRequest> data_chart_request(std::string_view content) {
  auto strict = tools::deserialize_chart_request(content);
  if (strict) return strict;
  // Not JSON at all: the strict reader's message is the JSON reader's.
  if (json_nesting_exceeds(content)) return strict;
  // With exceptions switched off, a parse failure comes back as a discarded value, tested next.
  const Json value = Json::parse(content, nullptr, false);
  if (value.is_discarded()) return strict;
  return lenient_request(value);
}

std::atomic<uint64_t> g_drawn{0};

uint64_t data_charts_drawn() { return g_drawn.load(); }

DataChartOutcome draw_data_chart(std::string_view content) {
  // Counted before the request is read, so failed attempts count too.
  ++g_drawn;
  DataChartOutcome out;
  auto request = data_chart_request(content);
  if (!request) {
    out.error = "Chart Error: " + request.error().message();
    return out;
  }
  auto svg = tools::render_chart(*request);
  if (!svg) {
    out.error = "Render Error: " + svg.error().message();
    return out;
  }
  out.svg = ui::sanitize_svg(*svg);
  return out;
}

// The pointer leads into the memo and holds only until that entry is replaced, pushed out or
// forgotten. A lookup does not move the entry forward.
const DataChartOutcome* remembered_data_chart(const std::string& content) {
  auto& m = memo();
  auto it = m.by_text.find(content);
  return it == m.by_text.end() ? nullptr : &it->second->second;
}

void forget_data_charts() {
  memo().order.clear();
  memo().by_text.clear();
}

ui::Task<DataChartOutcome> render_data_chart(std::string content) {
  if (const auto* known = remembered_data_chart(content)) co_return *known;
  // The job takes its own copy, because the text is needed again as the memo key after the await.
  auto job = [content](const std::atomic<bool>&) { return draw_data_chart(content); };
  DataChartOutcome outcome = co_await offload_on(chart_pool(), std::move(job));
  remember(content, outcome);
  co_return outcome;
}

ui::Element DataChart(const DataChartProps& props) {
  using namespace ui;
  // A chart already drawn in this process shows at once, without a load.
  const DataChartOutcome* known = remembered_data_chart(props.content);
  auto drawn = use_resource([content = props.content] { return render_data_chart(content); });
  const DataChartOutcome* outcome = drawn.value() ? &*drawn.value() : known;
  if (!outcome) {
    return div(cls("flex aspect-[2/1] w-full items-center justify-center gap-2 bg-white text-xs text-slate-400"),
               test_id("data-chart-pending"),
               div(cls("size-4 animate-spin rounded-full border-2 border-blue-500 border-t-transparent")),
               "Drawing chart...");
  }
  if (outcome->svg) {
    // Shown at the picture's own proportions across the reply's width: no bands above and below.
    return div(cls("dangerous-svg-container flex w-full justify-center bg-white p-2 [&>svg]:block [&>svg]:h-auto "
                   "[&>svg]:w-full"),
               test_id("data-chart"), inner_html(*outcome->svg));
  }
  return div(cls("p-4 text-sm text-red-600"), test_id("data-chart-error"), outcome->error);
}

}  // namespace kestrune::screens::conversations
