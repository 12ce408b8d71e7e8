// The end of an abandoned coroutine. A terminal cancellation (Stop, a screen
// that went away) abandons the coroutine it reaches: its next await throws
// operation_aborted. Work that cannot be interrupted (a database job, a
// blocking job on a pool) resumes its coroutine once it is done; the awaits
// of such work call `end_if_abandoned` on resuming, so that an abandoned
// coroutine runs none of its remaining steps. A partial cancellation (a tool's
// time-out) does not abandon: the work's own result says what it did.
#pragma once

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace kestrune {

inline bool is_abandoned(const boost::asio::cancellation_state& state) {
  return (state.cancelled() & boost::asio::cancellation_type::terminal) != boost::asio::cancellation_type::none;
}

// Throws operation_aborted when `state` (the awaiting coroutine's) was abandoned.
inline void end_if_abandoned(const boost::asio::cancellation_state& state) {
  if (is_abandoned(state)) throw boost::system::system_error(boost::asio::error::operation_aborted, "cancelled");
}

}  // namespace kestrune
