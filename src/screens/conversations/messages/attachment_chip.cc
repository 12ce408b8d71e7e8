/*
 * Draws a button whose look follows one boolean signal, and exports the attachment when it is
 * clicked. The click spawns a task that runs the copy through offload and sets the signal on
 * success, which turns the chip green.
 */
#include "screens/conversations/messages/attachment_chip.h"

#include "core/offload.h"
#include "platform/file_services.h"
#include "ui/async.h"
#include "ui/hooks.h"

namespace kestrune::screens::conversations {

// The strings are taken by value because the task can outlive the click that started it.
ui::Task<void> export_attachment_task(std::string path, std::optional<std::string> name, ui::Signal<bool> exported) {
  auto job = [path, name](const std::atomic<bool>&) {
    return platform::export_attachment(path, platform::export_downloads_dir(), platform::ProducedFileRoots::current(),
                                       name);
  };
  auto result = co_await offload(std::move(job));
  // The signal is only ever set to true, so the saved look stays for as long as the signal lives.
  if (result) exported.set(true);
}

ui::Element AttachmentChip(const AttachmentChipProps& props) {
  using namespace ui;
  auto saved = use_signal<bool>(false);
  const bool done = saved();
  // Copied out of props so that the click handler owns its strings. The handler is the same in
  // both looks: a click on a saved chip exports again.
  const std::string path = props.attachment.file_path;
  const std::string name = props.attachment.filename;
  return button(
      cls(done ? Str("inline-flex items-center gap-2 rounded-xl border border-green-200 bg-green-50 px-3 py-2 "
                     "text-[12px] font-bold text-green-700 shadow-sm")
               : Str("inline-flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-2 text-[12px] "
                     "font-bold text-slate-700 shadow-sm transition-all hover:border-blue-200 hover:shadow-md")),
      test_id("attachment-chip"), title(done ? Str("Saved to Downloads!") : Str("Click to Download")),
      on_click([path, name, saved] { ui::spawn([=] { return export_attachment_task(path, name, saved); }); }),
      material_icon(done ? Str("check_circle") : Str("insert_drive_file"), 16,
                    done ? Str("text-green-500") : Str("text-slate-400")),
      span(cls("max-w-[14rem] truncate"), Str(props.attachment.filename)));
}

}  // namespace kestrune::screens::conversations
