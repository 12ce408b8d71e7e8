/*
 * Implements a code field as two layers: a textarea that takes the typing and a pre, hidden from
 * assistive technology, that shows the highlighted text. CodeLayers works out on each render
 * whether the text changed through its own input handler or from elsewhere, and only in the second
 * case replaces the view and asks the page to highlight it again. CodeEditor frames these layers
 * with a title bar, an optional test panel and a full-window overlay. The inline and the overlay
 * layers are separate instances over the same text signal.
 */
#include "screens/workshop_parts/code_editor.h"

#include "screens/workshop_parts/text_measures.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace kestrune::screens {
namespace {

ui::Element window_dots() {
  using namespace ui;
  return div(cls("flex items-center gap-1.5"), span(cls("w-3 h-3 rounded-full bg-[#ff5f57]")),
             span(cls("w-3 h-3 rounded-full bg-[#febc2e]")), span(cls("w-3 h-3 rounded-full bg-[#28c840]")));
}

ui::Element title_identity(const CodeEditorProps& props) {
  using namespace ui;
  return div(cls("flex items-center gap-3 min-w-0"), window_dots(),
             span(cls("text-xs font-mono text-white/40 truncate"), test_id("code-editor-file"), Str(props.file_name)),
             span(cls("px-2 py-0.5 rounded-md bg-orange-500/15 text-orange-300 text-[10px] font-bold uppercase "
                      "tracking-wider"),
                  Str(props.language_label)));
}

// The open flag only picks the colours; a click flips what the signal holds at that moment, not
// what this render saw. The inline and the full-window button share the signal, so tests opened in
// one mode are open in the other.
ui::Element test_button(bool open, ui::Signal<bool> show_test_panel, std::string_view id) {
  using namespace ui;
  return button(type("button"), test_id(Str(id)),
                cls(open ? "flex items-center gap-1.5 px-3 py-1.5 rounded-lg text-xs font-bold transition-colors "
                           "bg-slate-900 text-white"
                         : "flex items-center gap-1.5 px-3 py-1.5 rounded-lg text-xs font-bold transition-colors "
                           "bg-white/10 hover:bg-white/15 text-white/70"),
                on_click([show_test_panel] { show_test_panel.set(!show_test_panel.peek()); }),
                material_icon("science", 15, "text-white"), "Test");
}

}  // namespace

// Reduces a language name to a single class token: ASCII capitals are lowered, and whatever is not
// a letter, digit, underscore or hyphen is dropped. "Objective C" gives "language-objectivec",
// "C++" gives "language-c", and a name with nothing left gives "language-none".
std::string highlight_language_class(std::string_view language) {
  std::string out;
  for (char c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  }
  return "language-" + (out.empty() ? std::string("none") : out);
}

// The JSON dump puts the id in quotes and escapes it, so it stays one string literal in the
// script. The test before the call makes the script do nothing in a page that does not define the
// function.
std::string highlight_script(std::string_view element_id) {
  return "window.kestruneHighlight && window.kestruneHighlight(" + nlohmann::json(std::string(element_id)).dump() +
         ");";
}

namespace {

// What differs between the two styles; CodeLayers builds both with the same code. The tail goes
// into the view alone, never into the textarea or the text signal.
struct LayerClasses {
  const char* box;
  const char* input;
  const char* view;
  const char* tail;  // after the text in the view, so a last empty line has its counterpart
  bool view_first;
};
constexpr LayerClasses kCardLayers{"code-layers code-editor-body", "code-layer-input prism-textarea",
                                   "code-layer-view prism-mirror", "\n", true};
constexpr LayerClasses kBoxLayers{"code-layers code-editor shrink-0", "code-layer-input code-editor-textarea",
                                  "code-layer-view code-editor-highlight", "\n\n", false};

// What the view shows as the host knows it. Typing changes the text without
// touching the view (the page keeps it in step); any other change replaces
// the view, under a new key so that the page takes the new text even when it
// equals what the host showed before.
struct ViewText {
  std::string typed;  // the text as the last input event left it
  std::string shown;  // the text the host last gave the view
  // Zero means that nothing has been shown yet; the first render makes it 1, even for an empty
  // text.
  uint64_t generation = 0;
  // The generation last sent to the highlighter. It lags behind generation only between a replaced
  // view and the effect that highlights it.
  uint64_t highlighted = 0;
  // Stays the same through all generations, so the script can find whichever code element is
  // current.
  std::string id;
};

// The counter is shared by all instances, so the inline and the overlay view, which can be in the
// page together, get different ids.
std::string next_view_id() {
  static uint64_t counter = 0;
  return "code-view-" + std::to_string(++counter);
}

}  // namespace

ui::Element CodeLayers(const CodeLayersProps& props) {
  using namespace ui;
  const LayerClasses& layer = props.style == CodeLayersStyle::kCard ? kCardLayers : kBoxLayers;
  const auto view = use_ref<ViewText>([] {
    ViewText v;
    v.id = next_view_id();
    return v;
  });
  const std::string& text = props.text();
  // Say the first render shows "a" as generation 1. Typing "ab" sets typed as well, so the two
  // match here and the view is left alone. If the caller then puts "a" back, it differs from typed
  // and generation 2 replaces the view, although shown was "a" all along. Text typed in the
  // overlay counts as such an outside change for the inline layers.
  if (view->generation == 0 || text != view->typed) {
    view->typed = text;
    view->shown = text;
    ++view->generation;
  }
  // After a render that replaced the view: its new text is in the page by
  // then (scripts run after the pending patches).
  use_effect([view, text_signal = props.text] {
    (void)text_signal();
    // The signal is read above only so that a change of text runs this effect again. A keystroke
    // leaves the two counters equal and ends here; a replaced view gets past once.
    if (view->highlighted == view->generation) return;
    view->highlighted = view->generation;
    ui::eval(highlight_script(view->id));
  });
  const std::string language_class = highlight_language_class(props.language);
  auto on_text = props.on_input;
  Element input =
      textarea(cls(layer.input), test_id(Str(props.test_id + "-input")), placeholder(Str(props.placeholder)),
               attr("spellcheck", "false"), attr("autocomplete", "off"), attr("autocorrect", "off"), value(Str(text)),
               on_input([view, text_signal = props.text, on_text](Event& e) {
                 // typed must be set before the signal: otherwise a render caused by the signal
                 // would take the keystroke for an outside change and replace the view. The
                 // callback comes last and may be unset.
                 view->typed = e.value;
                 text_signal.set(e.value);
                 if (on_text) on_text(e.value);
               }));
  // Sends shown and not the current text. After a keystroke the two differ, and sending the text
  // would make the host patch a view that the page already keeps in step.
  Element shown =
      pre(cls(Str(std::string(layer.view) + " " + language_class)), attr("aria-hidden", "true"),
          keyed(Str(std::to_string(view->generation)),
                code(cls(Str(language_class)), id_attr(Str(view->id)), test_id(Str(props.test_id + "-code")),
                     data("tail", layer.tail), opaque_text(view->shown + layer.tail))));
  // The card style adds "-body" because CodeEditor puts the bare "code-editor" id on its own outer
  // element.
  const std::string box_id = props.style == CodeLayersStyle::kCard ? props.test_id + "-body" : props.test_id;
  // Both conditionals test the same flag, so each layer is moved exactly once, whichever comes
  // first.
  return div(cls(Str(std::string(layer.box) + " " + props.box_class)), test_id(Str(box_id)),
             layer.view_first ? std::move(shown) : std::move(input),
             layer.view_first ? std::move(input) : std::move(shown));
}

ui::Element CodeEditor(const CodeEditorProps& props) {
  using namespace ui;
  const auto is_fullscreen = use_signal<bool>(false);
  const auto show_test_panel = use_signal<bool>(false);
  const bool fullscreen = is_fullscreen();
  const bool testing = show_test_panel();
  // Without a test panel callback, neither the Test buttons nor the panels are drawn, whatever the
  // signal holds.
  const bool has_tests = static_cast<bool>(props.test_panel);
  const size_t lines = line_count(props.code_text());
  // Filled by position, so the order here must follow the fields of CodeLayersProps. The same
  // props serve the inline and the full-window layers.
  const CodeLayersProps layers{props.code_text,        props.on_edit, props.prism_language,
                               CodeLayersStyle::kCard, "code-editor", "",
                               props.placeholder};

  Element overlay;
  // The overlay is added to the inline editor and does not replace it, so the inline layers keep
  // their view state while full screen is open.
  if (fullscreen) {
    Element side;
    if (testing && has_tests) {
      // The side panel is handed an empty callback, while the inline one gets a callback that
      // hides it, so a test panel has to cope with both. In full screen the Test button in the
      // title bar closes it.
      side = div(cls("w-96 shrink-0 border-l border-white/10 bg-slate-950 overflow-y-auto"),
                 test_id("code-editor-side-panel"), props.test_panel(Callback<void()>()));
    }
    overlay =
        div(cls("full-window fixed inset-0 z-50 bg-[#0b0d12] flex flex-col animate-in fade-in"),
            test_id("code-editor-fullscreen"),
            div(cls("flex items-center justify-between px-5 py-3 bg-slate-900 border-b border-white/10"),
                title_identity(props),
                div(cls("flex items-center gap-2"),
                    has_tests ? test_button(testing, show_test_panel, "code-editor-fullscreen-test") : Element(),
                    button(type("button"), test_id("code-editor-exit"),
                           cls("flex items-center gap-1.5 px-3 py-1.5 rounded-lg text-xs font-bold text-white "
                               "bg-white/10 hover:bg-white/15"),
                           on_click([is_fullscreen] { is_fullscreen.set(false); }),
                           material_icon("fullscreen_exit", 16, "text-white"), "Exit"))),
            div(cls("flex flex-1 min-h-0 overflow-hidden"),
                div(cls("flex-1 min-w-0 overflow-auto bg-[#0b0d12]"), component(CodeLayers, layers)), std::move(side)));
  }

  Element inline_panel;
  // Does not depend on full screen: with tests open there, test_panel is called twice in one
  // render and both panels exist.
  if (testing && has_tests) {
    inline_panel = div(cls("bg-white rounded-2xl border border-slate-200 shadow-soft overflow-hidden "
                           "animate-in slide-in-from-top-2"),
                       test_id("code-editor-test-panel"),
                       props.test_panel(Callback<void()>([show_test_panel] { show_test_panel.set(false); })));
  }

  return div(
      cls("flex flex-col gap-4"), test_id("code-editor"), std::move(overlay),
      div(cls("bg-[#0b0d12] rounded-2xl border border-white/10 shadow-2xl overflow-hidden"),
          div(cls("flex items-center justify-between px-5 py-3 bg-slate-900 border-b border-white/10"),
              title_identity(props),
              div(cls("flex items-center gap-3"),
                  span(cls("text-[10px] font-mono text-white/20"), test_id("code-editor-lines"),
                       Str(std::to_string(lines) + " lines")),
                  has_tests ? test_button(testing, show_test_panel, "code-editor-test") : Element(),
                  button(type("button"), test_id("code-editor-fullscreen-button"), title("Fullscreen editor"),
                         cls("w-8 h-8 flex items-center justify-center rounded-lg text-white/50 hover:text-white "
                             "hover:bg-white/10"),
                         on_click([is_fullscreen] { is_fullscreen.set(true); }),
                         material_icon("fullscreen", 18, "text-white")))),
          component(CodeLayers, layers)),
      std::move(inline_panel));
}

}  // namespace kestrune::screens
