/*
 * Renders a caption, icon, value and hint as one tile, in which the look changes classes only, not
 * structure. Both looks carry the same test ids.
 */
#include "screens/status_parts/metric_tile.h"

namespace kestrune::screens {

ui::Element metric_tile(const MetricTileProps& props, MetricTileLook look) {
  using namespace ui;
  const bool card = look == MetricTileLook::kBorderedCapitalised;
  // The capitalising is a CSS class, so the value's text stays as passed: "in progress" is
  // displayed as "In Progress" but read back from metric-value in lower case.
  return div(cls(card ? "rounded-2xl border border-slate-200 bg-slate-50 p-4" : "rounded-2xl bg-slate-50/80 p-4"),
             test_id("metric-tile"),
             div(cls("flex items-center justify-between gap-2"),
                 span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), props.label),
                 material_icon(props.icon, 16)),
             p(cls(card ? "mt-2 text-base font-black text-slate-900 break-words capitalize"
                        : "mt-2 text-base font-black text-slate-900 break-words"),
               test_id("metric-value"), props.value),
             p(cls("mt-1 text-xs leading-relaxed text-slate-500"), props.hint));
}

}  // namespace kestrune::screens
