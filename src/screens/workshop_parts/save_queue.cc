#include "screens/workshop_parts/save_queue.h"

#include <utility>

namespace kestrune::screens {

SaveQueue::SaveQueue() : rows_(std::make_shared<Rows>()) {}

void SaveQueue::submit(int64_t row, Write write, bool replaceable) const {
  Row& entry = (*rows_)[row];
  if (entry.in_flight) {
    if (!entry.waiting.empty() && entry.waiting.back().replaceable) {
      entry.waiting.back() = Waiting{std::move(write), replaceable};
    } else {
      entry.waiting.push_back(Waiting{std::move(write), replaceable});
    }
    return;
  }
  entry.in_flight = true;
  ui::spawn_app([rows = rows_, row, write = std::move(write)]() mutable { return drain(rows, row, std::move(write)); });
}

bool SaveQueue::busy(int64_t row) const {
  auto it = rows_->find(row);
  return it != rows_->end() && (it->second.in_flight || !it->second.waiting.empty());
}

ui::Task<void> SaveQueue::drain(std::shared_ptr<Rows> rows, int64_t row, Write first) {
  // Clears the row also when a write is abandoned (the runtime shutting down).
  struct Idle {
    std::shared_ptr<Rows> rows;
    int64_t row;
    ~Idle() { rows->erase(row); }
  } idle{rows, row};
  Write next = std::move(first);
  while (true) {
    co_await next();
    auto& entry = (*rows)[row];
    if (entry.waiting.empty()) break;
    next = std::move(entry.waiting.front().write);
    entry.waiting.pop_front();
  }
}

}  // namespace kestrune::screens
