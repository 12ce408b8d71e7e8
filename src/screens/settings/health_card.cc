/*
 * Draws one health card from its props and keeps no state. The ok flag and the status text
 * together choose the pill's colours, while the remaining props go into the markup as they are.
 */
#include "screens/settings/health_card.h"

namespace kestrune::screens::settings {

// The flag outranks the text: "optional" with ok set is emerald, although the word is not checked
// anywhere. With ok false, "missing" gives amber and "offline" falls through to red.
std::string_view health_card_tone(bool ok, std::string_view status) {
  if (ok) return "bg-emerald-50 text-emerald-600";
  if (status == "missing") return "bg-amber-50 text-amber-700";
  return "bg-red-50 text-red-600";
}

ui::Element HealthCard(const HealthCardProps& props) {
  using namespace ui;
  const std::string pill = "rounded-full px-2 py-0.5 text-[10px] font-bold uppercase tracking-widest " +
                           std::string(health_card_tone(props.ok, props.status));
  // The value block depends on presence, not on content, so a present but empty string still draws
  // it.
  return div(cls("rounded-2xl border border-white/70 bg-white/80 p-4 shadow-sm"), test_id("health-card"),
             div(cls("flex items-center justify-between gap-3"),
                 div(cls("flex min-w-0 items-center gap-2 text-slate-700"), material_icon(props.icon, 16),
                     span(cls("text-sm font-bold text-slate-800"), props.title)),
                 span(cls(Str(pill)), test_id("health-status"), props.status)),
             p(cls("mt-2 text-xs leading-relaxed text-slate-500"), props.detail),
             props.value ? code(cls("mt-3 block w-full break-all rounded-lg bg-slate-900/5 px-3 py-2 font-mono "
                                    "text-xs font-medium text-slate-600"),
                                test_id("health-value"), *props.value)
                         : Element());
}

}  // namespace kestrune::screens::settings
