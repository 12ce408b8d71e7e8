// A reply text as a column of paragraphs, one per line, white space kept. No
// markdown syntax is interpreted and nothing is inserted as markup.
#pragma once

#include "ui/element.h"

#include <string>

namespace kestrune::screens::conversations {

struct MarkdownTextProps {
  std::string content;
  bool raw = false;  // shown as it comes; otherwise cleaned first
  bool operator==(const MarkdownTextProps&) const = default;
};
ui::Element MarkdownText(const MarkdownTextProps& props);

}  // namespace kestrune::screens::conversations
