// The supervised computer session: its state, note, start time, action count
// and the one pending action awaiting approval, all kept in settings. Each
// operation writes several settings in order and stops at the first failure.
#pragma once

#include "core/clock.h"
#include "core/error.h"
#include "db/connection.h"

#include <string_view>

namespace kestrune::backend {

Status set_computer_session(db::Connection& conn, std::string_view state, std::string_view note,
                            const Clock& clock = Clock::system());
Status clear_computer_approval(db::Connection& conn);
Status approve_pending_once(db::Connection& conn);
// Arms the gate only for the action the operator reviewed: when the approval
// state is "pending" and the pending tool and action are exactly `tool` and
// `action`, writes as approve_pending_once and gives true; otherwise writes
// nothing and gives false. Run it as one job so nothing slips in between.
Result<bool> approve_pending_if(db::Connection& conn, std::string_view tool, std::string_view action);

}  // namespace kestrune::backend
