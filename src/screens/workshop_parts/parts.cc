/*
 * Builds the select options, switch, tile, pill and modal shell that the workshop screens share.
 * The pieces keep no state: what they show comes from their arguments, and clicks go back through
 * the caller's callbacks. For a model select, the names become choices in model_choices, and
 * choice_options turns choices into elements.
 */
#include "screens/workshop_parts/parts.h"

#include "ui/host_services.h"

namespace kestrune::screens {

std::vector<ui::Element> choice_options(const std::vector<Choice>& choices, const std::string& current) {
  using namespace ui;
  std::vector<Element> out;
  bool found = false;
  // The "on:" and "off:" prefixes keep an enabled and a disabled choice of the same value apart.
  // Disabled keys also carry the label, since several may share the empty value; enabled choices
  // need distinct values.
  for (const auto& c : choices) {
    found = found || (!c.disabled && c.value == current);
    // Keyed by value: when the list changes (the model names arrive), the
    // chosen option moves instead of another one taking its place and label.
    out.push_back(keyed(Str((c.disabled ? "off:" : "on:") + c.value + (c.disabled ? ":" + c.label : "")),
                        option(value(Str(c.value)), disabled(c.disabled), Str(c.label))));
  }
  // While the list loads, a stored "m1" matches nothing and is added under the key "on:m1". When
  // the names arrive with "m1" among them, its option has the same key and is kept. An empty
  // current value adds nothing.
  if (!found && !current.empty()) out.push_back(keyed(Str("on:" + current), option(value(Str(current)), Str(current))));
  return out;
}

std::vector<Choice> model_choices(const std::vector<std::string>& names, const std::string& default_label) {
  std::vector<Choice> out;
  if (!default_label.empty()) out.push_back({"", default_label});
  for (const auto& name : names) {
    if (name == kLoadingModels) {
      // The placeholder has an empty value and is disabled, so its text cannot be picked and
      // stored as a model name.
      out.push_back({"", name, true});
    } else {
      out.push_back({name, name});
    }
  }
  return out;
}

ui::Element ToggleSwitch(const ToggleSwitchProps& props) {
  using namespace ui;
  auto toggle = props.on_toggle;
  // The "button" type keeps a click from submitting a surrounding form. The switch does not flip
  // itself: it shows the new state once the caller passes a changed `on`.
  return button(type("button"), test_id(Str(props.test_id)), data("on", props.on ? "true" : "false"),
                cls(Str("relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors " +
                        (props.on ? props.on_track : std::string("bg-slate-200")))),
                on_click([toggle] {
                  if (toggle) toggle();
                }),
                span(cls(props.on ? "inline-block h-4 w-4 rounded-full bg-white shadow transition-transform "
                                    "translate-x-[18px]"
                                  : "inline-block h-4 w-4 rounded-full bg-white shadow transition-transform "
                                    "translate-x-[2px]")));
}

ui::Element SwitchTile(const SwitchTileProps& props) {
  using namespace ui;
  // Only the switch at the end reacts to clicks; the icon, title and hint are plain content.
  return div(cls("flex items-center justify-between gap-3 p-3 rounded-2xl bg-slate-50 border border-slate-100"),
             div(cls("flex items-center gap-3 min-w-0"),
                 div(cls(Str("w-9 h-9 shrink-0 rounded-xl flex items-center justify-center " + props.icon_tile)),
                     material_icon(Str(props.icon), 18)),
                 div(cls("min-w-0"), div(cls("text-sm font-bold text-slate-800"), Str(props.title)),
                     div(cls("text-[11px] text-slate-400"), Str(props.hint)))),
             component(ToggleSwitch, props.toggle));
}

ui::Element StatusPill(const StatusPillProps& props) {
  using namespace ui;
  return span(
      cls(Str("px-2.5 py-1 rounded-full text-[10px] font-black uppercase tracking-widest border " + props.tone)),
      test_id(Str(props.test_id)), Str(props.text));
}

ui::Element ModalShell(const ModalShellProps& props) {
  using namespace ui;
  auto close = props.on_close;
  // The panel sits inside the backdrop, so a click in it would bubble up and close the dialog if
  // the panel did not stop it. The body is cloned because the props are const and stay usable for
  // another render.
  return div(cls("fixed inset-0 z-50 flex items-center justify-center p-6 bg-slate-900/40 backdrop-blur-sm "
                 "animate-in fade-in"),
             test_id(Str(props.test_id + "-backdrop")), on_click([close] {
               if (close) close();
             }),
             div(cls(Str("bg-white rounded-3xl shadow-2xl w-full flex flex-col overflow-hidden " + props.panel_class)),
                 test_id(Str(props.test_id)), attr("role", "dialog"), attr("aria-modal", "true"), focus_trap(),
                 on_escape([close] {
                   if (close) close();
                 }),
                 listen(EventType::kClick).stop_propagation(), props.body.clone()));
}

}  // namespace kestrune::screens
