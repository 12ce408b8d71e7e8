// Latest-wins saves for screens that write a row on every keystroke. Per row,
// one write is in flight at a time; a request made meanwhile waits, and a
// newer request replaces the waiting one, so the row ends as the newest edit
// and an older value is never written after a newer one. The queue also keeps
// the newest edited record, which the controls show instead of the loaded row
// while its writes run and until the list reload they end with has arrived:
// a reload never rewinds what the user is typing.
//
// Use: `auto saves = use_latest_wins_saves<Record>();` in the component;
// `saves.shown(id, loaded, list.loading())` in the markup; edits build on
// `saves.newest(id, loaded)` and go to `saves.submit(id, record, write, after)`.
#pragma once

#include "ui/async.h"
#include "ui/hooks.h"
#include "ui/reactive.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace kestrune::screens {

template <class Record>
struct PendingSave {
  std::optional<Record> newest;  // what the controls show
  std::optional<Record> waiting;  // the next write
  bool writing = false;
  bool written = false;  // the writes ended; the reload they started may still run
};

template <class Record>
class LatestWinsSaves {
 public:
  using Rows = std::map<int64_t, PendingSave<Record>>;
  // Awaits one write; failures are the write's own business.
  using Write = std::function<ui::Task<void>(Record)>;

  LatestWinsSaves() = default;
  explicit LatestWinsSaves(ui::Signal<Rows> rows) : rows_(std::move(rows)) {}

  // Tracked: the record the controls show for row `id`.
  const Record& shown(int64_t id, const Record& loaded, bool reloading) const {
    const auto& rows = rows_();
    auto it = rows.find(id);
    if (it == rows.end() || !it->second.newest) return loaded;
    const auto& p = it->second;
    if (p.written && !reloading) return loaded;
    return *p.newest;
  }

  // Untracked: the record an edit builds on (the newest edit, else the loaded row).
  Record newest(int64_t id, const Record& loaded) const {
    const auto& rows = rows_.peek();
    auto it = rows.find(id);
    if (it == rows.end() || !it->second.newest) return loaded;
    return *it->second.newest;
  }

  // Saves `record` as the newest edit of row `id`; `after` runs once the
  // writes of this row have all ended (the caller reloads its list there).
  void submit(int64_t id, Record record, Write write, std::function<void()> after) const {
    bool start = false;
    rows_.with_mut([&](Rows& rows) {
      auto& p = rows[id];
      p.newest = record;
      p.written = false;
      if (p.writing) {
        p.waiting = std::move(record);
      } else {
        p.writing = true;
        start = true;
      }
    });
    if (!start) return;
    ui::spawn([rows = rows_, id, record = std::move(record), write = std::move(write), after = std::move(after)] {
      return drain(rows, id, record, write, after);
    });
  }

  // Forgets rows whose writes ended and whose reload arrived. Call it from an
  // effect with the list's loading flag (tracked); it tracks the rows itself.
  void settle(bool reloading) const {
    const auto& rows = rows_();
    if (reloading) return;
    bool any = false;
    for (const auto& [id, p] : rows) any = any || (p.written && !p.writing);
    if (!any) return;
    rows_.with_mut([](Rows& rows) { std::erase_if(rows, [](const auto& e) { return e.second.written; }); });
  }

  friend bool operator==(const LatestWinsSaves&, const LatestWinsSaves&) = default;

 private:
  static ui::Task<void> drain(ui::Signal<Rows> rows, int64_t id, Record first, Write write,
                              std::function<void()> after) {
    std::optional<Record> next = std::move(first);
    while (next) {
      auto writing = write(std::move(*next));
      co_await std::move(writing);
      next.reset();
      rows.with_mut([&](Rows& all) {
        auto& p = all[id];
        if (p.waiting) {
          next = std::move(p.waiting);
          p.waiting.reset();
        } else {
          p.writing = false;
          p.written = true;
        }
      });
    }
    after();
  }

  ui::Signal<Rows> rows_;
};

template <class Record>
LatestWinsSaves<Record> use_latest_wins_saves() {
  return LatestWinsSaves<Record>(ui::use_signal<typename LatestWinsSaves<Record>::Rows>());
}

}  // namespace kestrune::screens
