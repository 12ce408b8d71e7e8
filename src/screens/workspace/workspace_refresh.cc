/*
 * The reloads nest: the one after a run starts with the trace, which restarts the cadence in turn,
 * so a caller needs just one.
 */
#include "screens/workspace/workspace_refresh.h"

namespace kestrune::screens {

void restart_cadence(const WorkspaceState& ws) { restart_if_set(ws.refresh_cadence); }

void reload_trace(const WorkspaceState& ws) {
  restart_if_set(ws.runs_loader);
  restart_if_set(ws.events_loader);
  restart_cadence(ws);
}

void reload_after_run(const WorkspaceState& ws) {
  reload_trace(ws);
  restart_if_set(ws.artifacts_loader);
  restart_if_set(ws.work_items_loader);
  restart_if_set(ws.work_item_events_loader);
}

}  // namespace kestrune::screens
