// How the work item operations write and reload: the statements of one visit
// share one commit (a refused statement undoes only itself, so the rows end
// as they would statement by statement), and the screen's lists reload after
// a write. Statements besides the one whose result the visit returns are
// not reported: the reloaded rows show what was stored. A list whose loader the screen has not set up is skipped, so a
// view can be mounted on a partial state.
#pragma once

#include "db/connection.h"
#include "screens/workspace/workspace_refresh.h"
#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

namespace kestrune::screens::work_items {

template <class Body>
auto in_one_commit(db::Connection& c, Body&& body) {
  auto tx = db::Transaction::begin(c);
  auto result = body();
  // Unreported, like the statements of the body: the lists reload and show what is stored.
  if (tx) (void)tx->commit();
  return result;
}

// The work item list, then the opened work item's events.
inline void reload_work_item_lists(const WorkspaceState& ws) {
  restart_if_set(ws.work_item_list);
  restart_if_set(ws.work_item_event_list);
}

}  // namespace kestrune::screens::work_items
