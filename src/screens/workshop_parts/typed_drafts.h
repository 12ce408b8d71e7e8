// What the controls of a row show while its edits are being saved: the newest
// edited record, from the first edit until its saves have ended and the list
// reload they end with has arrived, so a reload never rewinds what the user is
// typing. The saves go through `TypingSaves`: a typed edit after a pause in
// typing (or when a field loses the focus), a choice at once, always behind
// the row's earlier writes and never an older record after a newer one.
//
// Use: `auto drafts = use_typed_drafts<Record>();` in the component;
// `drafts.shown(id, loaded, list.loading())` in the markup; edits build on
// `drafts.newest(id, loaded)` and go to `drafts.edit(id, record, write, after)`;
// an effect calls `drafts.settle(list.loading())`.
#pragma once

#include "screens/workshop_parts/save_queue.h"
#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/reactive.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace kestrune::screens {

template <class Record>
class TypedDrafts {
 public:
  struct Draft {
    Record newest;
    bool written = false;  // its saves ended; the reload they started may still run
  };
  using Rows = std::map<int64_t, Draft>;
  // Awaits one write; failures are the write's own business.
  using Write = std::function<ui::Task<void>(Record)>;
  enum class Kind { kTyped, kChosen };

  TypedDrafts() = default;
  TypedDrafts(ui::Signal<Rows> rows, TypingSaves saves) : rows_(std::move(rows)), saves_(std::move(saves)) {}

  // Tracked: the record the controls show for row `id`.
  const Record& shown(int64_t id, const Record& loaded, bool reloading) const {
    const auto& rows = rows_();
    auto it = rows.find(id);
    if (it == rows.end()) return loaded;
    if (it->second.written && !reloading) return loaded;
    return it->second.newest;
  }

  // Untracked: the record an edit builds on (the newest edit, else the loaded row).
  Record newest(int64_t id, const Record& loaded) const {
    const auto& rows = rows_.peek();
    auto it = rows.find(id);
    return it == rows.end() ? loaded : it->second.newest;
  }

  // `record` is the newest edit of row `id`; `after` runs once the row's
  // saves have all ended (the caller reloads its list there).
  void edit(int64_t id, Record record, Write write, std::function<void()> after, Kind kind = Kind::kTyped) const {
    rows_.with_mut([&](Rows& rows) { rows[id] = Draft{record, false}; });
    SaveQueue::Write job = [rows = rows_, saves = saves_, id, record = std::move(record), write = std::move(write),
                            after = std::move(after)] { return save(rows, saves, id, record, write, after); };
    if (kind == Kind::kTyped) {
      saves_.edit(id, std::move(job));
      return;
    }
    saves_.flush();
    saves_.queue().submit(id, std::move(job));
  }

  // Sends what waits for the pause now (a field lost the focus).
  void flush() const { saves_.flush(); }

  // Forgets rows whose saves ended and whose reload arrived. Call it from an
  // effect with the list's loading flag (tracked); it tracks the rows itself.
  void settle(bool reloading) const {
    const auto& rows = rows_();
    if (reloading) return;
    bool any = false;
    for (const auto& [id, d] : rows) any = any || d.written;
    if (!any) return;
    rows_.with_mut([](Rows& rows) { std::erase_if(rows, [](const auto& e) { return e.second.written; }); });
  }

  friend bool operator==(const TypedDrafts&, const TypedDrafts&) = default;

 private:
  static ui::Task<void> save(ui::Signal<Rows> rows, TypingSaves saves, int64_t id, Record record, Write write,
                             std::function<void()> after) {
    co_await write(std::move(record));
    if (saves.more_after(id)) co_return;  // the last of the row's saves settles it
    rows.with_mut([&](Rows& all) {
      if (auto it = all.find(id); it != all.end()) it->second.written = true;
    });
    after();
  }

  ui::Signal<Rows> rows_;
  TypingSaves saves_;
};

template <class Record>
TypedDrafts<Record> use_typed_drafts() {
  return TypedDrafts<Record>(ui::use_signal<typename TypedDrafts<Record>::Rows>(), use_typing_saves());
}

}  // namespace kestrune::screens
