// The layered code editor of the agents and tools workshops: a text area of
// class "code-editor-textarea" that takes the typing, and as its next sibling
// a "pre.code-editor-highlight language-X" whose code element holds the same
// text for the page's highlighter. main.css stacks the two layers at one
// origin; scroll-sync.js keeps the block scrolled with the text area.
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <string>
#include <string_view>

namespace kestrune::screens {

// "language-" plus the language reduced to [a-z0-9_-] (lower-cased first),
// "language-none" when nothing is left: the class reaches the highlighter,
// which must never see a hostile name.
std::string highlight_language_class(std::string_view language);

struct LayeredEditorProps {
  ui::Signal<std::string> text;  // the editor's text; tracked, so a change re-highlights
  ui::Callback<void(std::string)> on_input;
  std::string language;
  std::string test_id;
  std::string box_class;  // size of the box
  bool operator==(const LayeredEditorProps&) const = default;
};
// Re-highlights its own code element after the first render and whenever its
// text changes (the page script runs after the pending patches).
ui::Element LayeredCodeEditor(const LayeredEditorProps& props);

// The page script that highlights one element by id (a JSON literal).
std::string highlight_element_script(std::string_view element_id);

}  // namespace kestrune::screens
