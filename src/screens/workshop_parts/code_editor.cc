#include "screens/workshop_parts/code_editor.h"

#include "screens/workshop_parts/text_measures.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace kestrune::screens {
namespace {

std::string next_mirror_id() {
  static uint64_t counter = 0;
  return "code-mirror-" + std::to_string(++counter);
}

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

std::string highlight_script(const std::string& element_id) {
  return "window.kestruneHighlight && window.kestruneHighlight(" + nlohmann::json(element_id).dump() + ");";
}

ui::Element EditorLayers(const EditorLayersProps& props) {
  using namespace ui;
  const auto mirror_id = use_signal<std::string>(next_mirror_id);
  const auto code_text = props.code_text;
  const std::string& text = code_text();
  // After the first render and after every change of the text: the mirror's
  // new text is in the page by then (scripts run after the pending patches).
  use_effect([code_text, mirror_id] {
    (void)code_text();
    ui::eval(highlight_script(mirror_id.peek()));
  });
  auto on_edit = props.on_edit;
  const std::string language_class = "language-" + props.prism_language;
  return div(cls("code-editor-body"),
             pre(cls(Str("prism-mirror " + language_class)), attr("aria-hidden", "true"),
                 code(cls(Str(language_class)), id_attr(Str(mirror_id.peek())), opaque_text(text + "\n"))),
             textarea(cls("prism-textarea"), test_id("code-editor-input"), placeholder(Str(props.placeholder)),
                      attr("spellcheck", "false"), attr("autocomplete", "off"), attr("autocorrect", "off"),
                      value(Str(text)), on_input([code_text, on_edit](Event& e) {
                        code_text.set(e.value);
                        if (on_edit) on_edit(e.value);
                      })));
}

ui::Element CodeEditor(const CodeEditorProps& props) {
  using namespace ui;
  const auto is_fullscreen = use_signal<bool>(false);
  const auto show_test_panel = use_signal<bool>(false);
  const bool fullscreen = is_fullscreen();
  const bool testing = show_test_panel();
  const bool has_tests = static_cast<bool>(props.test_panel);
  const size_t lines = line_count(props.code_text());
  const EditorLayersProps layers{props.code_text, props.on_edit, props.prism_language, props.placeholder};

  Element overlay;
  if (fullscreen) {
    Element side;
    if (testing && has_tests) {
      side = div(cls("w-96 shrink-0 border-l border-white/10 bg-slate-950 overflow-y-auto"),
                 test_id("code-editor-side-panel"), props.test_panel(Callback<void()>()));
    }
    overlay = div(
        cls("full-window fixed inset-0 z-50 bg-[#0b0d12] flex flex-col animate-in fade-in"), test_id("code-editor-fullscreen"),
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
            div(cls("flex-1 min-w-0 overflow-auto bg-[#0b0d12]"), component(EditorLayers, layers)), std::move(side)));
  }

  Element inline_panel;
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
          component(EditorLayers, layers)),
      std::move(inline_panel));
}

}  // namespace kestrune::screens
