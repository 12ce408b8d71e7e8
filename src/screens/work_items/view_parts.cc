/*
 * Builds the small elements that the work item and artifact views share. Class texts pass through
 * one cache for the whole program, so elements can point to a shared string, while icons, labels
 * and preview texts are handed over as values. Optional parts have a fixed result: without an icon
 * or test id the element is built without it, and without a usable preview a note is shown.
 */
#include "screens/work_items/view_parts.h"

#include "core/unicode_text.h"

#include <string>
#include <unordered_map>

namespace kestrune::screens::work_items {

// Built once per pair: every card's buttons and pills share the text instead
// of copying it.
ui::Str joined_classes(std::string_view base, std::string_view tone) {
  // Entries must never be erased: the literals returned below point into them. Growth is harmless,
  // since an unordered_map keeps its elements in place when it rehashes. There is no lock, so
  // calls have to come from one thread at a time.
  static std::unordered_map<std::string, std::string> cache;
  std::string key(base);
  // Nothing is put between the two parts, so a base has to end in a space: "border " and
  // "bg-white" give "border bg-white".
  key += tone;
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, key).first;
  return ui::Str::literal(it->second);
}

ui::Element action_button(ButtonLook look, std::function<void(ui::Event&)> handler) {
  using namespace ui;
  const std::string_view base = look.wide_tracking
                                    ? "inline-flex items-center gap-2 rounded-xl border px-3 py-2 "
                                      "text-[10px] font-black uppercase tracking-[0.18em] transition-all "
                                    : "inline-flex items-center gap-2 rounded-xl border px-3 py-2 "
                                      "text-[10px] font-black uppercase tracking-[0.14em] transition-all ";
  return button(cls(joined_classes(base, look.tone)), test_id(Str::literal(look.test_id)), disabled(look.disabled),
                on_click(std::move(handler)).stop_propagation(),
                look.icon.empty() ? Element() : material_icon(Str(look.icon), 14), span(std::move(look.label)));
}

ui::Element pill(ui::Str text, std::string_view tone, std::string_view test_id) {
  using namespace ui;
  Str klass = joined_classes(
      "inline-flex items-center rounded-full border px-2.5 py-1 text-[10px] font-black "
      "uppercase tracking-[0.18em] ",
      tone);
  if (test_id.empty()) return span(cls(std::move(klass)), std::move(text));
  // The parameter `test_id` hides the function of the same name, hence the explicit namespace.
  return span(cls(std::move(klass)), ui::test_id(Str::literal(test_id)), std::move(text));
}

ui::Element caption(ui::Str text, std::string_view tone) {
  using namespace ui;
  return div(cls(joined_classes("text-[10px] font-black uppercase tracking-[0.22em] ", tone)), std::move(text));
}

// Both optionals must hold a value before the text is examined. The prefix test is case-sensitive:
// "data:image/png" passes, while "data:text/html" or a web address gives the note.
ui::Element image_preview_block(const std::optional<std::optional<std::string>>& preview, const std::string& label) {
  using namespace ui;
  // Only an image's data URL is ever a source; anything else is no preview.
  if (preview && *preview && (*preview)->starts_with("data:image/")) {
    return img(cls("rounded-xl border border-slate-200 bg-white shadow-sm max-w-full h-auto block"),
               test_id("artifact-preview-image"), src(Str(**preview)), alt(Str(label)));
  }
  return div(cls("rounded-xl border border-dashed border-slate-300 bg-white px-3 py-4 text-center text-xs "
                 "text-slate-400"),
             test_id("artifact-preview-unavailable"), "Image preview unavailable.");
}

// An absent text counts as blank, so callers may dereference the optional once this has returned
// false.
bool blank(const std::optional<std::string>& text) { return !text || is_unicode_blank(*text); }

}  // namespace kestrune::screens::work_items
