/*
 * Renders an editor as two layers holding one text: a text area for typing and a copy for the
 * highlighter. Input goes to the caller's callback; when the text signal changes, the component
 * renders again and its effect asks the page to highlight the copy by its id.
 */
#include "screens/workshop_parts/layered_editor.h"

#include "ui/async.h"
#include "ui/hooks.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace kestrune::screens {

std::string highlight_language_class(std::string_view language) {
  std::string out;
  // Other bytes are dropped, not replaced, so a blank cannot start a second class: "Objective C"
  // gives "language-objectivec" and "C++" gives "language-c".
  for (char c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  }
  return "language-" + (out.empty() ? std::string("none") : out);
}

// Does nothing when the element is gone or Prism has not loaded. The JSON dump quotes and escapes
// the id for the call.
std::string highlight_element_script(std::string_view element_id) {
  return "(function (id) { var el = document.getElementById(id); "
         "if (el && window.Prism && window.Prism.highlightElement) { window.Prism.highlightElement(el); } })(" +
         nlohmann::json(std::string(element_id)).dump() + ");";
}

ui::Element LayeredCodeEditor(const LayeredEditorProps& props) {
  using namespace ui;
  static uint64_t counter = 0;
  const auto code_id = use_signal<std::string>([] { return "layered-code-" + std::to_string(++counter); });
  const auto text_signal = props.text;
  use_effect([text_signal, code_id] {
    (void)text_signal();
    // Reading the text above subscribes the effect; the id is only peeked, as it stays the same
    // between renders.
    ui::eval(highlight_element_script(code_id.peek()));
  });
  const std::string& text = text_signal();
  const std::string language_class = highlight_language_class(props.language);
  auto on_text = props.on_input;
  return div(cls(Str("code-editor shrink-0 " + props.box_class)), test_id(Str(props.test_id)),
             textarea(cls("code-editor-textarea"), test_id(Str(props.test_id + "-input")), attr("spellcheck", "false"),
                      attr("autocomplete", "off"), value(Str(text)),
                      on_input([on_text](Event& e) { on_text(e.value); })),
             pre(cls(Str("code-editor-highlight " + language_class)), attr("aria-hidden", "true"),
                 code(cls(Str(language_class)), id_attr(Str(code_id.peek())), test_id(Str(props.test_id + "-code")),
                      opaque_text(text + "\n\n"))));
}

}  // namespace kestrune::screens
