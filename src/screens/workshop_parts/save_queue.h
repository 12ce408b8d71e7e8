// Latest-wins writes of workshop rows: at most one write per row is in flight,
// and a newer request replaces the one still waiting, so the row ends with the
// newest values and a burst of edits costs two writes, not one per edit.
// Writes run as application tasks: a write queued when the page goes is
// still made.
//
// Fields that save as you type go through `TypingSaves`: a row's newest edit
// waits for a pause in typing and then joins the row's queue, so no key costs
// a visit to the database nor the list reload a write ends with.
#pragma once

#include "ui/async.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kestrune::screens {

class SaveQueue {
 public:
  using Write = std::function<ui::Task<void>()>;

  SaveQueue();
  // Starts `write` at once when the row is idle; otherwise it waits for the
  // writes before it and replaces the last waiting one when that one is
  // replaceable (a plain field save). A write that is not replaceable (a code
  // save, a publish) always runs.
  void submit(int64_t row, Write write, bool replaceable = true) const;
  bool busy(int64_t row) const;
  // A write of the row waits behind the one in flight.
  bool has_waiting(int64_t row) const;
  bool operator==(const SaveQueue& other) const { return rows_ == other.rows_; }

 private:
  struct Waiting {
    Write write;
    bool replaceable = true;
  };
  struct Row {
    bool in_flight = false;
    std::deque<Waiting> waiting;
  };
  using Rows = std::unordered_map<int64_t, Row>;
  static ui::Task<void> drain(std::shared_ptr<Rows> rows, int64_t row, Write first);
  std::shared_ptr<Rows> rows_;
};

// How long typing must pause before what was typed is saved.
inline constexpr std::chrono::milliseconds kTypingPause{300};

// Edits typed into rows: each row keeps only its newest edit, which goes to
// the row's queue once typing has paused for kTypingPause, or at once on
// `flush` (the field lost the focus; the selection or the page goes). A copy
// is a handle to the same edits.
class TypingSaves {
 public:
  TypingSaves();
  void edit(int64_t row, SaveQueue::Write write) const;
  void flush() const;
  bool pending(int64_t row) const;
  // Another save of the row comes after the one now being written (an edit
  // waiting for the pause, or a write waiting in the queue).
  bool more_after(int64_t row) const;
  const SaveQueue& queue() const;
  bool operator==(const TypingSaves& other) const { return state_ == other.state_; }

 private:
  struct Edit {
    uint64_t generation = 0;
    SaveQueue::Write write;
  };
  struct State {
    SaveQueue queue;
    std::map<int64_t, Edit> waiting;
    uint64_t generation = 0;
    void send(int64_t row);
  };
  std::shared_ptr<State> state_;
};

// The component's typing saves: what still waits for the pause when the
// component goes (the page is left, the row is closed) is written at once.
TypingSaves use_typing_saves();

}  // namespace kestrune::screens
