/*
 * Renders the runtime registry's stored status as a small panel with a badge, a refresh line and
 * an optional error. Each optional part is resolved into an element first, and the finished pieces
 * are then moved into the layout. The panel loads nothing itself; it shows what its props hold.
 */
#include "screens/conversations/work_panels/registry_panel.h"

#include <string>

namespace kestrune::screens::conversations {

// The match is exact and case-sensitive, so "Live" or a status added later falls through to the
// neutral slate colours.
std::string_view registry_badge_classes(std::string_view status) {
  if (status == "live") return "border-emerald-200 bg-emerald-50 text-emerald-700";
  if (status == "error") return "border-red-200 bg-red-50 text-red-700";
  return "border-slate-200 bg-slate-50 text-slate-600";
}

ui::Element RuntimeRegistryPanel(const RuntimeRegistryPanelProps& props) {
  using namespace ui;
  // A status that has not loaded reads "unknown", which also gets the slate badge, so it is not
  // mistaken for an error.
  const std::string status = props.status ? props.status->status : std::string("unknown");
  Element refreshed;
  // The outer optional is tested first because the timestamp lives inside it. The text is shown as
  // stored, without reformatting.
  if (props.status && props.status->refreshed_at) {
    refreshed = p(cls("mt-2 text-[11px] text-slate-500"), test_id("registry-refreshed"),
                  "Last refreshed: " + *props.status->refreshed_at);
  } else {
    refreshed =
        p(cls("mt-2 text-[11px] text-slate-400"), test_id("registry-refreshed"), "No refresh timestamp recorded yet.");
  }
  // Stays a default element when there is no error, so no empty red line is laid out.
  Element error;
  if (props.status && props.status->error) {
    error = p(cls("mt-2 whitespace-pre-wrap break-words text-[11px] text-red-600"), test_id("registry-error"),
              *props.status->error);
  }
  return div(cls("border-b border-slate-200 bg-white px-5 py-4"), test_id("registry-panel"),
             div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Runtime Registry"),
             div(cls("mt-1 flex items-center justify-between gap-3"),
                 h3(cls("text-sm font-bold text-slate-800"), "Live runtime sync"),
                 span(cls(Str("rounded-full border px-2 py-0.5 text-[10px] font-bold uppercase " +
                              std::string(registry_badge_classes(status)))),
                      test_id("registry-badge"), status)),
             p(cls("mt-1 text-xs text-slate-500"),
               "Shows whether the staged agent/tool/supervisor registry is currently live in the runtime."),
             std::move(refreshed), std::move(error));
}

}  // namespace kestrune::screens::conversations
