/*
 * Shows only the newest messages of a conversation, with a button above them for the older ones,
 * and supplies a page script that holds the reader's place when those are added.
 */
#include "screens/conversations/messages/message_window.h"

#include "screens/conversations/messages/message_bubble.h"

#include <fmt/format.h>

namespace kestrune::screens::conversations {

// With 120 messages and 50 shown, the first index is 70. The comparison keeps the unsigned
// subtraction from wrapping when fewer exist than may be shown.
std::size_t first_shown_message(std::size_t total, std::size_t shown) { return total > shown ? total - shown : 0; }

std::vector<ui::Element> windowed_bubbles(const std::vector<backend::MessageRecord>& messages, std::size_t shown,
                                          const ui::Callback<void(std::string)>& on_copy,
                                          const std::function<void()>& on_older) {
  using namespace ui;
  std::vector<Element> out;
  const std::size_t first = first_shown_message(messages.size(), shown);
  // One extra place for the button.
  out.reserve(messages.size() - first + 1);
  if (first > 0) {
    out.push_back(
        keyed(Str("older"), button(cls("mx-auto rounded-full border border-slate-200 bg-white px-4 py-1.5 text-xs "
                                       "font-semibold text-slate-600 shadow-sm hover:bg-slate-50"),
                                   test_id("show-older-messages"), on_click([on_older] { on_older(); }),
                                   Str(fmt::format("Show {} older messages", first)))));
  }
  for (std::size_t i = first; i < messages.size(); ++i) {
    const auto& m = messages[i];
    // Keyed by message id and not by index, which shifts when older messages join at the front.
    out.push_back(keyed(Str("m" + std::to_string(m.id)), component(MessageBubble, MessageBubbleProps{m, on_copy})));
  }
  return out;
}

std::string keep_view_when_older_join_script(std::string_view container_id) {
  // Has to run before the older messages are added, since it records the height first. If 1000
  // grows to 1500 with the scroll at 20, the scroll becomes 520. Smooth scrolling is off for that
  // jump, and the flag keeps a repeated call from adding a second observer. Doubled braces are
  // format escapes.
  return fmt::format(R"JS((() => {{
  const el = document.getElementById('{}');
  if (!el || el._kestruneKeepView) return;
  const height = el.scrollHeight, top = el.scrollTop;
  const observer = new MutationObserver(() => {{
    if (el.scrollHeight === height) return;
    observer.disconnect();
    el._kestruneKeepView = false;
    const smooth = el.style.scrollBehavior;
    el.style.scrollBehavior = 'auto';
    el.scrollTop = top + (el.scrollHeight - height);
    el.style.scrollBehavior = smooth;
  }});
  el._kestruneKeepView = true;
  observer.observe(el, {{ childList: true, subtree: true }});
}})())JS",
                     container_id);
}

}  // namespace kestrune::screens::conversations
