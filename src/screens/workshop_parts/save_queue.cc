/*
 * Runs the writes of each row one after another, with different rows independent of each other. An
 * edit first rests in the typing state until its timer or a flush sends it to the queue, where one
 * coroutine per busy row works through what is waiting. The coroutines share ownership of the
 * maps, so they outlive the handles that started them.
 */
#include "screens/workshop_parts/save_queue.h"

#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens {

SaveQueue::SaveQueue() : rows_(std::make_shared<Rows>()) {}

void SaveQueue::submit(int64_t row, Write write, bool replaceable) const {
  Row& entry = (*rows_)[row];
  if (entry.in_flight) {
    // Only the last waiting write can give way: with a publish P at the back, field save B is
    // appended, and a later C then replaces B but never P.
    if (!entry.waiting.empty() && entry.waiting.back().replaceable) {
      entry.waiting.back() = Waiting{std::move(write), replaceable};
    } else {
      entry.waiting.push_back(Waiting{std::move(write), replaceable});
    }
    return;
  }
  // Set before the task is spawned, so a second submit already finds the row taken.
  entry.in_flight = true;
  ui::spawn_app([rows = rows_, row, write = std::move(write)]() mutable { return drain(rows, row, std::move(write)); });
}

bool SaveQueue::busy(int64_t row) const {
  auto it = rows_->find(row);
  return it != rows_->end() && (it->second.in_flight || !it->second.waiting.empty());
}

bool SaveQueue::has_waiting(int64_t row) const {
  auto it = rows_->find(row);
  return it != rows_->end() && !it->second.waiting.empty();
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
    // No await lies between this check and the erase in Idle, so a row is given up only when
    // nothing waits.
    if (entry.waiting.empty()) break;
    next = std::move(entry.waiting.front().write);
    entry.waiting.pop_front();
  }
}

TypingSaves::TypingSaves() : state_(std::make_shared<State>()) {}

void TypingSaves::State::send(int64_t row) {
  auto it = waiting.find(row);
  if (it == waiting.end()) return;
  SaveQueue::Write write = std::move(it->second.write);
  waiting.erase(it);
  queue.submit(row, std::move(write));
}

void TypingSaves::edit(int64_t row, SaveQueue::Write write) const {
  // Each edit outdates the row's earlier timers: with edits 1 and 2 made 100 ms apart, timer 1
  // finds generation 2 and does nothing, and timer 2 sends.
  const uint64_t generation = ++state_->generation;
  state_->waiting[row] = Edit{generation, std::move(write)};
  ui::spawn_app([state = state_, row, generation]() -> ui::Task<void> {
    co_await ui::sleep_for(kTypingPause);
    auto it = state->waiting.find(row);
    if (it != state->waiting.end() && it->second.generation == generation) state->send(row);
  });
}

void TypingSaves::flush() const {
  while (!state_->waiting.empty()) state_->send(state_->waiting.begin()->first);
}

bool TypingSaves::pending(int64_t row) const { return state_->waiting.contains(row) || state_->queue.busy(row); }

// Leaves out the write in flight, because a write asks this about its own row while it is still
// running.
bool TypingSaves::more_after(int64_t row) const {
  return state_->waiting.contains(row) || state_->queue.has_waiting(row);
}

const SaveQueue& TypingSaves::queue() const { return state_->queue; }

TypingSaves use_typing_saves() {
  struct Owner {
    TypingSaves saves;
    ~Owner() {
      if (ui::Runtime::current()) saves.flush();
    }
  };
  return ui::use_ref<Owner>()->saves;
}

}  // namespace kestrune::screens
