/*
 * Picks and builds the bubble for a chat message. MessageBubble first sends very long text to
 * LongMessageBubble, which shows it in pieces; other messages go by choose_message_look to the
 * user bubble, the structured view or the legacy bubble, which splits prose from embedded blocks.
 * UnstoredReplyBubble wraps a reply in a made-up record and passes it through the same
 * MessageBubble, under a notice. Parsing, cleaning and splitting for display sit in keyed memos,
 * so an unrelated render does not repeat them.
 */
#include "screens/conversations/messages/message_bubble.h"

#include "core/unicode_text.h"
#include "screens/conversations/messages/attachment_chip.h"
#include "screens/conversations/messages/chart_block.h"
#include "screens/conversations/messages/legacy_blocks.h"
#include "screens/conversations/messages/markdown_text.h"
#include "screens/conversations/messages/message_look.h"
#include "screens/conversations/messages/structured_view.h"
#include "screens/conversations/messages/text_cleaning.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <utility>
#include <vector>

namespace kestrune::screens::conversations {
namespace {

constexpr std::string_view kUserAvatar = "/assets/avatar.svg";
// A message longer than this is shown as plain text, a piece at a time.
constexpr size_t kLongMessageBytes = 256 * 1024;
constexpr size_t kLongStructuredBytes = 1024 * 1024;
constexpr size_t kMessagePieceBytes = 64 * 1024;
constexpr auto kMessagePieceInterval = std::chrono::milliseconds(30);

ui::Element assistant_row(ui::Element body) {
  using namespace ui;
  return div(
      cls("mb-2 flex items-start gap-3"), test_id("assistant-row"),
      div(cls("flex size-9 shrink-0 items-center justify-center rounded-xl bg-blue-600 shadow-sm"),
          material_icon("smart_toy", 20, "text-white")),
      div(cls("flex min-w-0 flex-1 flex-col gap-1"),
          span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Kestrune"), std::move(body)));
}

}  // namespace

// An engine result (a JSON object) keeps its structured view up to a larger size.
bool shown_as_long_text(std::string_view content) {
  // Size is tested first, so ordinary messages cost no scan. Exactly 256 KiB still counts as
  // short.
  if (content.size() <= kLongMessageBytes) return false;
  const auto first = content.find_first_not_of(" \t\r\n");
  // Only the first character after white space is looked at; nothing is parsed. At 300 KiB, prose
  // is long text but a text opening with '{' is not; at 1.5 MiB both are.
  const bool object = first != std::string_view::npos && content[first] == '{';
  return !object || content.size() > kLongStructuredBytes;
}

// (offset, length) of each piece, cut at character boundaries.
std::vector<std::pair<size_t, size_t>> message_pieces(std::string_view text, size_t piece_bytes) {
  // The pieces follow one another without gaps and cover the whole text; an empty text has none.
  // piece_bytes must be above 0, or the loop would not advance.
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    size_t n = utf8_prefix(rest, piece_bytes).size();
    // Without this fallback a length of 0 would leave the offset where it is and the loop would
    // never end.
    if (n == 0) n = std::min(piece_bytes, rest.size());  // not UTF-8: cut anywhere
    pieces.emplace_back(at, n);
    at += n;
  }
  return pieces;
}

// Counts in units of 1024 * 1024 bytes with one decimal: 1572864 bytes read "Show all (1.5 MB)".
std::string show_all_label(size_t bytes) {
  return fmt::format("Show all ({:.1f} MB)", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

ui::Element LongMessageBubble(const MessageBubbleProps& props) {
  using namespace ui;
  const std::string& content = props.message.content;
  auto revealed = use_signal<size_t>(size_t{1});  // pieces shown
  const auto& pieces =
      use_memo_keyed(content.size(), [&](size_t) { return message_pieces(content, kMessagePieceBytes); });
  // Shared with the copy button, so that a render does not copy the text.
  const auto& whole =
      use_memo_keyed(content.size(), [&](size_t) { return std::make_shared<const std::string>(content); });
  // The signal starts at 1 and may exceed the number of pieces, so it is capped before it is used
  // as an index limit.
  const size_t shown = std::min(revealed(), pieces.size());
  std::vector<Element> parts;
  parts.reserve(shown);
  for (size_t i = 0; i < shown; ++i) {
    // Pieces are only added at the end as more are revealed, so the index is a stable key for the
    // spans already shown.
    parts.push_back(keyed(Str(std::to_string(i)), span(Str(content.substr(pieces[i].first, pieces[i].second)))));
  }
  // Click handlers run after this render has returned, so they capture copies and not the props
  // reference.
  auto on_copy = props.on_copy;
  const bool user = props.message.role == "user";
  Element more;
  // Once every piece is shown, the element stays empty and the button is gone.
  if (shown < pieces.size()) {
    const size_t total = pieces.size();
    // One piece a frame: the page never takes the whole text in one patch.
    more = button(cls("w-fit rounded-lg border border-blue-200 bg-white px-3 py-1 text-xs font-semibold text-blue-700 "
                      "hover:bg-blue-50"),
                  test_id("show-all-message"), on_click([revealed, total] {
                    spawn([revealed, total]() -> Task<void> {
                      // The count is read afresh on each round, and the loop ends at the total.
                      // With 5 pieces, of which 1 is shown, it takes 4 steps, each followed by a
                      // 30 ms wait.
                      while (revealed.peek() < total) {
                        revealed.set(revealed.peek() + 1);
                        co_await sleep_for(kMessagePieceInterval);
                      }
                    });
                  }),
                  Str(show_all_label(content.size())));
  }
  return div(cls(user ? "mb-2 flex flex-col items-end gap-2" : "mb-2 flex flex-col gap-2"), test_id("long-message"),
             div(cls("max-h-none w-fit max-w-[95%] rounded-2xl border border-slate-200 bg-white px-4 py-3 text-sm "
                     "text-slate-800"),
                 test_id(user ? "user-bubble" : "assistant-bubble"),
                 p(cls("select-text whitespace-pre-wrap break-words"), std::move(parts))),
             div(cls("flex items-center gap-2"), std::move(more),
                 button(cls("rounded-md p-1 text-slate-400 hover:text-slate-600"), title("Copy message"),
                        test_id("copy-long-message"), on_click([on_copy, whole, user] {
                          // The whole message, not only what is shown.
                          if (on_copy) on_copy(user ? visible_user_text(*whole) : clean_assistant_text(*whole));
                        }),
                        material_icon("content_copy", 16))));
}

ui::Element MessageBubble(const MessageBubbleProps& props) {
  using namespace ui;
  // Tested before the look is chosen, so long text is never handed to the structured readers.
  if (shown_as_long_text(props.message.content)) return component(LongMessageBubble, props);
  // The role belongs in the key: the same text is a plain user bubble for "user" and may be a
  // structured view for another role.
  const auto& view = use_memo_keyed(
      std::pair(props.message.role, props.message.content),
      [](const std::pair<std::string, std::string>& k) { return choose_message_look(k.first, k.second); });
  switch (view.look) {
    case MessageLook::kUser:
      return component(UserBubble, props);
    case MessageLook::kStructured:
      // Dereferencing the response relies on choose_message_look, which fills it whenever it
      // returns kStructured.
      return assistant_row(component(StructuredView, StructuredViewProps{*view.response, props.message.hide_evidence}));
    case MessageLook::kLegacy:
      break;
  }
  return assistant_row(component(LegacyAssistantBubble, LegacyAssistantBubbleProps{props.message}));
}

ui::Element UserBubble(const MessageBubbleProps& props) {
  using namespace ui;
  // The bubble and its copy button use this one cleaned text, so what is copied is what is shown.
  const auto& shown = use_memo_keyed(props.message.content, [](const std::string& c) { return visible_user_text(c); });
  std::vector<Element> files;
  for (const auto& a : props.message.attachments) {
    files.push_back(keyed(Str(a.file_path), component(AttachmentChip, AttachmentChipProps{a})));
  }
  auto on_copy = props.on_copy;
  return div(
      cls("mb-2 flex flex-row-reverse items-start gap-3"), test_id("user-row"),
      img(cls("size-9 shrink-0 rounded-xl border border-slate-200 bg-white"), src(kUserAvatar), alt("You")),
      div(cls("group relative flex max-w-[85%] flex-col items-end gap-2"),
          button(cls("absolute -left-9 top-2 rounded-md p-1 text-slate-300 opacity-0 transition-opacity "
                     "hover:text-slate-500 group-hover:opacity-100"),
                 title("Copy message"), test_id("copy-user-message"), on_click([on_copy, text = shown] {
                   if (on_copy) on_copy(text);
                 }),
                 material_icon("content_copy", 16)),
          div(cls("rounded-2xl rounded-tr-sm border border-slate-200 bg-[#e8eefc] px-4 py-3 text-sm text-slate-800"),
              test_id("user-bubble"), p(cls("select-text whitespace-pre-wrap break-words"), Str(shown))),
          files.empty() ? Element()
                        : div(cls("flex flex-wrap justify-end gap-2"), test_id("user-attachments"), std::move(files))));
}

ui::Element LegacyAssistantBubble(const LegacyAssistantBubbleProps& props) {
  using namespace ui;
  // Cleaning comes before splitting, so markers are searched for in the cleaned text and the
  // blocks hold cleaned text too.
  const auto& parsed = use_memo_keyed(props.message.content, [](const std::string& content) {
    return split_legacy_blocks(clean_assistant_text(content));
  });
  std::vector<Element> stack;
  // An intro can be present yet empty, as when cleaning leaves nothing; no empty bubble is drawn
  // for it.
  if (parsed.intro && !parsed.intro->empty()) {
    stack.push_back(div(cls("w-fit max-w-[95%] rounded-2xl rounded-tl-sm border border-blue-100 bg-[#f5f8ff] px-4 "
                            "py-3 text-slate-800"),
                        test_id("assistant-bubble"), component(MarkdownText, MarkdownTextProps{*parsed.intro, false})));
  }
  for (const auto& block : parsed.blocks) {
    // The same number goes into the key and the block's props, so blocks with equal text but
    // different kinds are told apart by kind.
    const auto kind = static_cast<uint8_t>(block.kind);
    stack.push_back(keyed(Str(chart_block_key(kind, block.text)),
                          component(ChartBlock, ChartBlockProps{block.text, kind, props.message.hide_evidence})));
  }
  return div(cls("flex flex-col gap-3"), test_id("legacy-reply"), std::move(stack));
}

// Trailing periods and spaces are dropped so that the sentence ends in exactly one period: "disk
// full. " gives "This reply could not be stored: disk full."
std::string unstored_reply_notice(std::string_view reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.remove_suffix(1);
  return "This reply could not be stored: " + std::string(reason) + ".";
}

ui::Element UnstoredReplyBubble(const UnstoredReplyBubbleProps& props) {
  using namespace ui;
  // Only role, content and conversation are filled in; the other fields keep their defaults. Since
  // the role is "assistant", a structured reply still gets its structured view. The notice's copy
  // button hands over the reply uncleaned.
  backend::MessageRecord shown;
  shown.role = "assistant";
  shown.content = props.unstored.reply;
  shown.conversation_id = props.unstored.conversation_id;
  auto on_copy = props.on_copy;
  return div(
      cls("flex flex-col gap-2"), test_id("unstored-reply"),
      div(cls("ml-12 flex items-center gap-2 rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-xs "
              "text-red-700"),
          attr("role", "alert"), material_icon("error", 16),
          span(cls("flex-1"), test_id("unstored-reply-notice"), Str(unstored_reply_notice(props.unstored.reason))),
          button(cls("flex items-center gap-1 rounded-md border border-red-200 bg-white px-2 py-1 font-semibold "
                     "hover:bg-red-100"),
                 title("Copy reply"), test_id("copy-unstored-reply"), on_click([on_copy, text = props.unstored.reply] {
                   if (on_copy) on_copy(text);
                 }),
                 material_icon("content_copy", 14), "Copy")),
      component(MessageBubble, MessageBubbleProps{std::move(shown), props.on_copy}));
}

// Built apart from assistant_row because the name line also carries the "THINKING" badge. The
// three dots bounce in turn through delays of 0, 150 and 300 ms.
ui::Element ThinkingBubble() {
  using namespace ui;
  return div(
      cls("mb-2 flex items-start gap-3 animate-[fadeIn_300ms_ease-out]"), test_id("thinking-bubble"),
      div(cls("flex size-9 shrink-0 items-center justify-center rounded-xl bg-blue-600 shadow-sm"),
          material_icon("smart_toy", 20, "text-white")),
      div(cls("flex flex-col gap-1"),
          div(cls("flex items-center gap-2"),
              span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Kestrune"),
              span(cls("animate-pulse rounded-full bg-amber-100 px-2 py-0.5 text-[9px] font-black text-amber-700"),
                   "THINKING")),
          div(cls("flex w-fit items-center gap-3 rounded-2xl rounded-tl-sm border border-blue-100 bg-[#f5f8ff] px-4 "
                  "py-3"),
              div(cls("flex gap-1"), span(cls("size-1.5 animate-bounce rounded-full bg-blue-500")),
                  span(cls("size-1.5 animate-bounce rounded-full bg-blue-500 [animation-delay:150ms]")),
                  span(cls("size-1.5 animate-bounce rounded-full bg-blue-500 [animation-delay:300ms]"))),
              span(cls("text-xs text-slate-500"), "Analyzing and routing..."))));
}

}  // namespace kestrune::screens::conversations
