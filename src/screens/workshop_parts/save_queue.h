// Latest-wins writes of workshop rows: at most one write per row is in flight,
// and a newer request replaces the one still waiting, so the row ends with the
// newest values and a burst of edits costs two writes, not one per edit.
// Writes run as application tasks: a write queued when the page goes is
// still made.
#pragma once

#include "ui/async.h"

#include <cstdint>
#include <deque>
#include <functional>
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

}  // namespace kestrune::screens
