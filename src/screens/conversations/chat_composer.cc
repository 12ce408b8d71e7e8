/*
 * Collects the text and files of the next message and hands them to chat_submit, or calls
 * stop_generation while a reply is pending. ChatComposer creates the signals and bundles them in a
 * ComposerState, which the picking task, the chips and the send and stop calls share. Picked files
 * go from the system dialog through add_picked_files, which checks their size and gives each a
 * chip key, into the pending list. Text arrives by typing or from the workspace's prefill signal.
 * The animated placeholder is a component with its own signal, so its frequent ticks need not
 * redraw the composer.
 */
#include "screens/conversations/chat_composer.h"

#include "backend/attachment_recorder.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "screens/conversations/composer_rules.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/host_services.h"

#include <utility>

namespace kestrune::screens::conversations {
namespace {

ui::Task<void> placeholder_typing_loop(ui::Signal<std::optional<int64_t>> selected, ui::Signal<std::string> shown) {
  for (unsigned counter = 0;; ++counter) {
    // The selection is looked up once per phrase, so choosing another conversation changes the
    // hint from the next phrase on and does not cut the current one short.
    const std::string_view phrase = placeholder_hint(selected.peek().has_value(), counter);
    const size_t length = char_count(phrase);
    for (size_t k = 1; k <= length; ++k) {
      shown.set(std::string(first_chars(phrase, k)));
      co_await ui::sleep_for(kTypeStep);
    }
    co_await ui::sleep_for(kRestAfterPhrase);
    // Tests k before lowering it, so the body sees length - 1 down to 0 and the unsigned value
    // never wraps inside the loop. The last step shows an empty string.
    for (size_t k = length; k-- > 0;) {
      shown.set(std::string(first_chars(phrase, k)));
      co_await ui::sleep_for(kEraseStep);
    }
    co_await ui::sleep_for(kPauseBeforePhrase);
  }
}

// Has to match the start of the dialog's error text; with other wording the refusal would be taken
// for an unreadable file and pass without a notice.
constexpr std::string_view kTooLarge = "File too large: ";

// The system dialog reads the picks, refusing the whole pick when one file
// is over the cap; that file is named under the chips.
ui::Task<void> pick_files_task(ComposerState cs) {
  ui::OpenFilesRequest request;
  request.title = "Attach files";
  request.multiple = true;
  // The same cap that add_picked_files applies, so both ways of refusing a file agree on the
  // limit.
  request.max_bytes = kMaxPickedFileBytes;
  auto picking = ui::open_files(std::move(request));
  auto picked = co_await std::move(picking);
  if (!picked) {
    const std::string message = picked.error().message();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    if (message.rfind(kTooLarge, 0) == 0) {
      // Takes the last " (" because a file name may contain one itself: "File too large: a (1).zip
      // (120 MB)" yields "a (1).zip". Without such a tail the rest of the message is used whole.
      const auto end = message.rfind(" (");
      cs.refused.set(
          {message.substr(kTooLarge.size(), end == std::string::npos ? std::string::npos : end - kTooLarge.size())});
    }
    co_return;  // an unreadable file is skipped silently
  }
  // Leaves before add_picked_files, so a cancelled dialog keeps the pending files and any earlier
  // refusal notice as they are.
  if (picked->empty()) co_return;  // cancelled
  std::vector<PickedFileData> files;
  for (auto& f : *picked) files.push_back({std::move(f.name), std::move(f.bytes)});
  add_picked_files(cs, std::move(files));
}

// Focus goes back to the composer once a chip is gone.
constexpr std::string_view kFocusComposerScript =
    "(() => { const el = document.getElementById('chat-composer-input'); if (el) el.focus(); })()";

// The counter is shared by the whole process and starts at 1, so a file picked twice gets two
// distinct keys. It is incremented without a lock, so calls have to stay on one thread.
uint64_t next_chip_key() {
  static uint64_t counter = 0;
  return ++counter;
}

ui::Element attachment_chips(const ComposerState& cs) {
  using namespace ui;
  const auto& pending = cs.pending();
  if (pending.empty()) return Element();
  std::vector<Element> chips;
  for (const auto& file : pending) {
    // The click comes after this function has returned, so the handler holds its own copy of the
    // signal and not the reference cs.
    auto list = cs.pending;
    // Keyed, so the pressed button leaves with its chip instead of taking
    // over the next one (whose removal a second key press would then be).
    chips.push_back(
        keyed(Str(std::to_string(file.chip_key)),
              div(cls("flex items-center gap-2 rounded-lg border border-blue-100 bg-blue-50 px-2.5 py-1 text-xs "
                      "text-blue-700"),
                  test_id("pending-attachment"), material_icon("insert_drive_file", 16), span(Str(file.name)),
                  button(cls("rounded p-0.5 hover:bg-blue-100"), test_id("remove-attachment"), title("Remove"),
                         on_click([list, key = file.chip_key] {
                           // Removes by key, because two chips may carry the same file name and
                           // positions shift as chips go.
                           list.with_mut([key](std::vector<PendingAttachment>& files) {
                             std::erase_if(files, [key](const PendingAttachment& f) { return f.chip_key == key; });
                           });
                           ui::eval(std::string(kFocusComposerScript));
                         }),
                         material_icon("close", 14)))));
  }
  return div(cls("mb-2 flex flex-wrap gap-2"), test_id("pending-attachments"), std::move(chips));
}

// One line per picked file that the last send could not store.
ui::Element unstored_notice(const std::vector<std::string>& reasons) {
  using namespace ui;
  if (reasons.empty()) return Element();
  std::vector<Element> lines;
  for (const auto& r : reasons) lines.push_back(p(Str(r)));
  return div(cls("mb-2 text-xs font-medium text-red-600"), attr("role", "alert"), test_id("unstored-files"),
             std::move(lines));
}

}  // namespace

// Files over the cap are refused one by one and the others are still accepted. A file of exactly
// 100 x 1,048,576 = 104,857,600 bytes passes; one byte more is refused.
void add_picked_files(const ComposerState& cs, std::vector<PickedFileData> files) {
  std::vector<std::string> refused;
  std::vector<PendingAttachment> accepted;
  for (auto& f : files) {
    if (f.bytes.size() > kMaxPickedFileBytes) {
      refused.push_back(f.name);
      continue;
    }
    // Worked out before the next line moves the name away.
    std::string type = backend::content_type_for(f.name);
    accepted.push_back({std::move(f.name), std::move(type), std::move(f.bytes), next_chip_key()});
  }
  // Set on every call, even to an empty list and before the early return, so a new pick replaces
  // the notice left by the previous one.
  cs.refused.set(std::move(refused));
  if (accepted.empty()) return;
  // New files go behind those already pending, in picking order, and all within one change of the
  // signal.
  cs.pending.with_mut([&](std::vector<PendingAttachment>& list) {
    for (auto& a : accepted) list.push_back(std::move(a));
  });
}

ui::Element AnimatedPlaceholder(const AnimatedPlaceholderProps& props) {
  using namespace ui;
  auto shown = use_signal<std::string>();
  use_future([selected = props.selected_conversation_id, shown] { return placeholder_typing_loop(selected, shown); });
  return span(test_id("animated-placeholder"), Str(shown()));
}

ui::Element ChatComposer(const ChatComposerProps& props) {
  using namespace ui;
  // Braced initialisers are evaluated in order, so these hooks run in the same sequence on each
  // render. The fields must stay in the order in which ComposerState declares them.
  const ComposerState cs{
      .text = use_signal<std::string>(),
      .pending = use_signal<std::vector<PendingAttachment>>(),
      .running = use_signal<std::optional<RunningSend>>(),
      .refused = use_signal<std::vector<std::string>>(),
      .unstored = use_signal<std::vector<std::string>>(),
      .stop_notice = use_signal<std::string>(),
  };
  const auto& ws = props.ws;

  // Takes over a suggested prompt and then empties the signal, so the same suggestion can be
  // clicked again later. The text is copied before the reset because prefill refers to the
  // signal's own value; the reset may run this effect again, which then stops at the guard.
  use_effect([ws, cs] {
    const auto& prefill = ws.composer_prefill();
    if (!prefill) return;
    cs.text.set(*prefill);
    ws.composer_prefill.set(std::nullopt);
  });

  auto submit = use_callback<void()>([ws, cs, first = props.first_message] { chat_submit(ws, cs, first); });
  auto stop = use_callback<void()>([ws, cs] { stop_generation(ws, cs); });

  const std::string& text = cs.text();
  const bool pending = ws.is_generating();
  // The work item's run signal may not be set up, so valid() has to be asked before it is read.
  const bool has_running = cs.running().has_value() || (ws.work_item_run.valid() && ws.work_item_run().has_value());
  const SendButtonLook look = send_button_look(pending, text);
  // While a reply is pending the button means Stop and needs something to stop: with no running
  // send and no work item run it stays disabled, whatever the look says.
  const bool enabled = look.enabled && (!pending || has_running);
  const auto& refused = cs.refused();
  const auto& unstored = cs.unstored();
  const auto& stop_notice = cs.stop_notice();

  return div(
      cls("flex flex-col"), test_id("chat-composer"),
      refused.empty() ? Element()
                      : div(cls("mb-2 text-xs font-medium text-red-600"), test_id("refused-files"),
                            Str("Not attached (over 100 MB): " + join(refused, ", "))),
      unstored_notice(unstored),
      stop_notice.empty() ? Element()
                          : div(cls("mb-2 text-xs font-medium text-slate-500"), test_id("stop-notice"),
                                attr("role", "status"), Str(stop_notice)),
      attachment_chips(cs),
      div(cls("relative rounded-2xl border border-slate-200 bg-white p-2 shadow-lg shadow-slate-200/50"),
          div(cls("absolute inset-x-6 top-0 h-px bg-gradient-to-r from-transparent via-blue-300 to-transparent")),
          div(cls("flex items-end gap-2"),
              button(cls("flex size-11 shrink-0 items-center justify-center rounded-xl border border-slate-200 "
                         "text-slate-500 hover:bg-slate-50"),
                     test_id("attach-button"), title("Attach files"),
                     on_click([cs] { ui::spawn([cs] { return pick_files_task(cs); }); }),
                     material_icon("attach_file", 24)),
              div(cls("relative min-w-0 flex-1"),
                  // The page sizes it by its text (wrapped lines too) up to its limit; then it scrolls.
                  textarea(cls("block max-h-[min(15rem,22vh)] w-full resize-none overflow-y-auto border-0 "
                               "bg-transparent px-2 py-2.5 "
                               "text-sm leading-5 text-slate-800 outline-none focus:ring-0"),
                           id_attr("chat-composer-input"), test_id("composer-input"), data("autosize", "true"),
                           placeholder(""), rows(composer_rows(text)), value(Str(text)),
                           on_input([t = cs.text](Event& e) { t.set(e.value); }),
                           on_keydown([submit](Event& e) {
                             // Enter goes straight to submit without the button's enabled test, so
                             // chat_submit has to cope with empty text or a pending reply itself.
                             // The composing flag lets the rule tell an Enter that confirms an
                             // input-method choice from one meant to send.
                             if (composer_key_sends(e.key, e.shift_key, e.is_composing)) submit();
                           }).prevent_default_enter_without_shift()),
                  text.empty()
                      ? div(cls("pointer-events-none absolute left-2 top-2.5 text-sm text-slate-400"),
                            component(AnimatedPlaceholder, AnimatedPlaceholderProps{ws.selected_conversation_id}))
                      : Element()),
              button(cls(Str(look.classes)), test_id("send-button"), disabled(!enabled),
                     title(pending ? Str("Stop") : Str("Send")), on_click([submit, stop, gen = ws.is_generating] {
                       // Looks at the flag at the moment of the click and not at the value from
                       // the last render, so a reply that has just begun or ended gets the right
                       // action.
                       if (gen.peek()) {
                         stop();
                       } else {
                         submit();
                       }
                     }),
                     material_icon(Str(look.icon), 24)))));
}

}  // namespace kestrune::screens::conversations
