#include "screens/workspace/workspace_refresh.h"

namespace kestrune::screens {

void restart_cadence(const WorkspaceState& ws) { restart_if_set(ws.refresh_cadence); }

void reload_trace(const WorkspaceState& ws) {
  restart_if_set(ws.execution_runs);
  restart_if_set(ws.trace_events);
  restart_cadence(ws);
}

void reload_after_run(const WorkspaceState& ws) {
  reload_trace(ws);
  restart_if_set(ws.artifact_list);
  restart_if_set(ws.work_item_list);
  restart_if_set(ws.work_item_event_list);
}

}  // namespace kestrune::screens
