// The workshops' code editor: a transparent text area that takes the typing
// over a highlighted view (a "pre" whose "code" the page's code-editor script
// owns). The page keeps the view in step with each key and highlights it
// (the lines in sight at once, the whole text after a pause), so a key costs
// the host nothing but its input event; the host replaces the view's text only
// when the text changed otherwise (another row, a rollback).
//
// `CodeLayers` is the two layers; `CodeEditor` is the supervisors' card around
// them: a dark title bar, a full-window mode and an optional test panel. The
// editors write `text` on every input and then call their callback; they save
// nothing.
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <string>
#include <string_view>

namespace kestrune::screens {

// The class names the layers go by, one set per screen family.
enum class CodeLayersStyle {
  kCard,  // the supervisors' card: "prism-mirror" under "prism-textarea", in "code-editor-body"
  kBox,   // the agents' and tools' box: "code-editor-textarea" over "code-editor-highlight"
};

// "language-" plus the language reduced to [a-z0-9_-] (lower-cased first),
// "language-none" when nothing is left: the class reaches the highlighter,
// which must never see a hostile name.
std::string highlight_language_class(std::string_view language);

// The page script that highlights the view with this id (a JSON literal).
std::string highlight_script(std::string_view element_id);

struct CodeLayersProps {
  ui::Signal<std::string> text;              // tracked
  ui::Callback<void(std::string)> on_input;  // after `text` took the input
  std::string language;
  CodeLayersStyle style = CodeLayersStyle::kBox;
  std::string test_id;    // the text area is "{test_id}-input", the view's code "{test_id}-code"
  std::string box_class;  // size of the box
  std::string placeholder;
  bool operator==(const CodeLayersProps&) const = default;
};
ui::Element CodeLayers(const CodeLayersProps& props);

struct CodeEditorProps {
  ui::Signal<std::string> code_text;
  ui::Callback<void(std::string)> on_edit;
  std::string file_name;       // shown in the title bar
  std::string language_label;  // the badge
  std::string prism_language;  // the highlighter's grammar, e.g. "python"
  std::string placeholder;
  // Renders the test panel, given its close action (empty in full-window
  // mode, where the title bar's Test button closes it). Unset: no Test button.
  ui::Callback<ui::Element(ui::Callback<void()>)> test_panel;
  bool operator==(const CodeEditorProps&) const = default;
};
ui::Element CodeEditor(const CodeEditorProps& props);

}  // namespace kestrune::screens
