// The preamble editor of the workshops: a plain monospace text area in a card
// with a live size readout ("{} chars · {} lines"), and a full-window mode for
// long texts. Every input writes `instructions_text` and then calls `on_edit`;
// saving is the owner's business.
#pragma once

#include "ui/element.h"
#include "ui/reactive.h"

#include <string>

namespace kestrune::screens {

struct PreambleEditorProps {
  ui::Signal<std::string> instructions_text;
  ui::Callback<void(std::string)> on_edit;
  bool operator==(const PreambleEditorProps&) const = default;
};
ui::Element PreambleEditor(const PreambleEditorProps& props);

// "{} chars · {} lines": code points and lines of the text.
std::string preamble_readout(std::string_view text);

}  // namespace kestrune::screens
