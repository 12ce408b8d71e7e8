/*
 * Builds a card with a text area and, while a local flag is set, a second text area covering the
 * window. Both take their value from the one signal in the props and share one input handler, so
 * closing the overlay has no draft to copy back. Typing writes that signal, which the component
 * reads while rendering, so the next render brings the new text and its counts to both places.
 */
#include "screens/workshop_parts/preamble_editor.h"

#include "screens/workshop_parts/text_measures.h"
#include "ui/hooks.h"

#include <fmt/format.h>

namespace kestrune::screens {
namespace {

constexpr const char* kPreamblePlaceholder =
    "Define the core identity, reasoning loop, and behavioural rules for this supervisor...";

}  // namespace

// The two counts treat a final line feed differently: "ab\n" reads "3 chars · 1 lines", since the
// line feed is a character but opens no further line. The empty text gives 0 and 0, and the plural
// words stay for a count of one.
std::string preamble_readout(std::string_view text) {
  return fmt::format("{} chars · {} lines", char_count(text), line_count(text));
}

ui::Element PreambleEditor(const PreambleEditorProps& props) {
  using namespace ui;
  const auto is_fullscreen = use_signal<bool>(false);
  const auto text_signal = props.instructions_text;
  // Calling the signal is a tracked read: it makes the component render again when the text
  // changes, which keeps the readout live.
  const std::string& text = text_signal();
  const std::string readout = preamble_readout(text);
  auto on_edit = props.on_edit;
  // The handler runs after this function has returned, so it captures its own copies of the signal
  // and the callback, not the props reference. The signal is set first, so the callback already
  // finds the new text there.
  auto on_preamble_input = [text_signal, on_edit](Event& e) {
    text_signal.set(e.value);
    // The callback may be unset; the edit then lives only in the signal.
    if (on_edit) on_edit(e.value);
  };

  // Stays a default element while the overlay is closed and is passed to the outer div either way.
  Element overlay;
  if (is_fullscreen()) {
    overlay = div(
        cls("full-window fixed inset-0 z-50 bg-slate-900 flex flex-col animate-in fade-in"),
        test_id("preamble-fullscreen"),
        div(cls("flex items-center justify-between px-6 py-4 border-b border-white/10"),
            div(cls("flex items-center gap-3 text-white/70"), material_icon("description", 20),
                span(cls("text-xs font-bold uppercase tracking-widest text-white/70"), "Base Instructions — Preamble"),
                span(cls("px-2 py-0.5 rounded-md bg-white/5 text-[10px] font-mono text-white/30"), Str(readout))),
            button(type("button"), test_id("preamble-exit"),
                   cls("flex items-center gap-2 px-3 py-1.5 rounded-lg text-xs font-bold text-white bg-white/10 "
                       "hover:bg-white/15"),
                   on_click([is_fullscreen] { is_fullscreen.set(false); }),
                   material_icon("fullscreen_exit", 18, "text-white"), "Exit Fullscreen")),
        textarea(cls("flex-1 w-full bg-transparent text-slate-200 font-mono text-sm leading-relaxed p-8 resize-none "
                     "outline-none"),
                 test_id("preamble-fullscreen-input"), placeholder(kPreamblePlaceholder), attr("spellcheck", "false"),
                 value(Str(text)), on_input(on_preamble_input)));
  }

  // The card is built in both modes, so it remains beneath the overlay and shows the same text.
  return div(
      cls("flex flex-col"), test_id("preamble-editor"), std::move(overlay),
      div(cls("bg-white rounded-2xl border border-slate-200 shadow-soft overflow-hidden"),
          div(cls("flex items-center justify-between px-5 py-3 bg-slate-50 border-b border-slate-200 "
                  "text-brand-blue"),
              div(cls("flex items-center gap-2"), material_icon("description", 16),
                  span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-500"),
                       "Base Instructions (Preamble)")),
              div(cls("flex items-center gap-3"),
                  span(cls("text-[10px] font-mono text-slate-400"), test_id("preamble-readout"), Str(readout)),
                  button(type("button"), test_id("preamble-fullscreen-button"), title("Fullscreen"),
                         cls("w-8 h-8 flex items-center justify-center rounded-lg text-slate-400 "
                             "hover:text-slate-700 hover:bg-slate-100"),
                         on_click([is_fullscreen] { is_fullscreen.set(true); }), material_icon("fullscreen", 18)))),
          textarea(cls("w-full min-h-[320px] resize-y bg-white text-slate-900 font-mono text-sm p-6 border-0 "
                       "outline-none"),
                   test_id("preamble-input"), placeholder(kPreamblePlaceholder), attr("spellcheck", "false"),
                   value(Str(text)), on_input(on_preamble_input))));
}

}  // namespace kestrune::screens
