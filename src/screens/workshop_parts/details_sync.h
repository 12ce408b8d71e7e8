// The state line shared by the planner and supervisor details views: the two
// editor texts, the last status line and the sync state ("synced", "saving",
// "error"). "draft" is never stored; it is shown in place of "synced" while
// the view holds edits the stored row does not.
#pragma once

#include "ui/hooks.h"
#include "ui/reactive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::screens {

struct DetailsSync {
  ui::Signal<std::string> preamble_text;
  ui::Signal<std::string> code_text;
  ui::Signal<std::string> status_message;
  ui::Signal<std::string> sync_state;
};

// The view's signals and the effect that loads the record's texts (absent
// reads as empty) and returns to "synced" with `synced_message` when another
// record is opened. Edits of the same record keep what was typed and the last
// deploy's outcome. `on_reopen` runs after the texts are loaded, for every
// record opened after the first.
template <class Record>
DetailsSync use_details_sync(ui::Signal<std::optional<Record>> selected, const std::string& synced_message,
                             std::function<void()> on_reopen = {}) {
  auto stored_text = [&](auto field) {
    return ui::use_signal<std::string>([&] {
      const auto& r = selected.peek();
      return r ? ((*r).*field).value_or("") : std::string();
    });
  };
  const DetailsSync sync{stored_text(&Record::instructions), stored_text(&Record::code),
                         ui::use_signal<std::string>(synced_message), ui::use_signal<std::string>("synced")};
  const auto synced_id = ui::use_signal<std::optional<int64_t>>();
  ui::use_effect([selected, sync, synced_id, synced_message, on_reopen = std::move(on_reopen)] {
    const auto& r = selected();
    if (!r || synced_id.peek() == r->id) return;
    const bool first = !synced_id.peek().has_value();
    synced_id.set(r->id);
    sync.preamble_text.set(r->instructions.value_or(""));
    sync.code_text.set(r->code.value_or(""));
    if (!first && on_reopen) on_reopen();
    sync.status_message.set(synced_message);
    sync.sync_state.set("synced");
  });
  return sync;
}

// What the badge and the status line show.
struct SyncDisplay {
  std::string sync_state;
  std::string status_text;
};
SyncDisplay sync_display(bool dirty, const std::string& sync_state, const std::string& status_message,
                         std::string_view draft_message);

}  // namespace kestrune::screens
