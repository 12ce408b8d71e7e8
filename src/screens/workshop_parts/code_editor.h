// The layered code editor of the workshops: a highlighted mirror (a "pre"
// whose "code" the page's Prism owns) under a transparent text area that takes
// the typing, in a dark card with a title bar, a full-window mode and an
// optional test panel beside it. The editor writes `code_text` on every input
// and then calls `on_edit` (the owner keeps its draft in step); it saves
// nothing. Scrolling of the mirror follows the text area (scroll-sync.js).
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <string>

namespace kestrune::screens {

struct CodeEditorProps {
  ui::Signal<std::string> code_text;
  ui::Callback<void(std::string)> on_edit;
  std::string file_name;       // shown in the title bar
  std::string language_label;  // the badge
  std::string prism_language;  // Prism's grammar name, e.g. "python"
  std::string placeholder;
  // Renders the test panel, given its close action (empty in full-window
  // mode, where the title bar's Test button closes it). Unset: no Test button.
  ui::Callback<ui::Element(ui::Callback<void()>)> test_panel;
  bool operator==(const CodeEditorProps&) const = default;
};
ui::Element CodeEditor(const CodeEditorProps& props);

// The two layers alone; each instance highlights its own mirror after a change.
struct EditorLayersProps {
  ui::Signal<std::string> code_text;
  ui::Callback<void(std::string)> on_edit;
  std::string prism_language;
  std::string placeholder;
  bool operator==(const EditorLayersProps&) const = default;
};
ui::Element EditorLayers(const EditorLayersProps& props);

// The page script that re-highlights one element, its id as a JSON literal.
std::string highlight_script(const std::string& element_id);

}  // namespace kestrune::screens
