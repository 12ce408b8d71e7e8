/*
 * Splits a reply into lines and draws one paragraph for each, cleaning the text first unless raw
 * is set. The split is memoized on content and flag together, since the same content gives
 * different lines when the flag changes.
 */
#include "screens/conversations/messages/markdown_text.h"

#include "screens/conversations/messages/text_cleaning.h"
#include "ui/hooks.h"

#include <utility>
#include <vector>

namespace kestrune::screens::conversations {

ui::Element MarkdownText(const MarkdownTextProps& props) {
  using namespace ui;
  const auto& lines = use_memo_keyed(std::pair(props.content, props.raw), [](const std::pair<std::string, bool>& k) {
    return markdown_lines(k.second ? k.first : clean_assistant_text(k.first));
  });
  std::vector<Element> paragraphs;
  paragraphs.reserve(lines.size());
  for (const auto& line : lines) {
    paragraphs.push_back(p(cls("mb-2 min-h-[1em] whitespace-pre-wrap break-words last:mb-0"), Str(line)));
  }
  return div(cls("markdown-content text-sm leading-relaxed"), std::move(paragraphs));
}

}  // namespace kestrune::screens::conversations
