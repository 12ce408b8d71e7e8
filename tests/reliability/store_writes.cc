/*
 * Inserts one run or event row through the given connection; the id is drawn before the insert so
 * that the same value can be bound and returned, and a failed insert comes back as its error.
 */
#include "store_writes.h"

namespace kestrune::reliability {

Result<int64_t> store_run(db::Connection& conn, int64_t conversation_id, std::string_view query) {
  const int64_t id = conn.next_id();
  auto st = db::execute(conn, "INSERT INTO execution_runs (id, conversation_id, user_query) VALUES (?, ?, ?)", id,
                        conversation_id, query);
  if (!st) return st.error();
  return id;
}

Result<int64_t> store_event(db::Connection& conn, int64_t run_id, int64_t sequence, std::string_view type) {
  const int64_t id = conn.next_id();
  // The status is fixed to "info"; the sequence is stored as the caller gives it, with no check
  // here for gaps or repeats.
  auto st = db::execute(conn,
                        "INSERT INTO execution_events (id, run_id, sequence, event_type, status) VALUES (?, ?, ?, ?, ?)",
                        id, run_id, sequence, type, std::string_view("info"));
  if (!st) return st.error();
  return id;
}

}  // namespace kestrune::reliability
