// Reloads of the workspace lists on the screen's own events. The screen polls
// its lists for changes made elsewhere; what it causes itself (a run opening
// or closing) reloads the lists the run touches at once and restarts the
// polling cadence from that moment. A list whose loader was never set up is
// skipped, so a view can be mounted on a partial state.
#pragma once

#include "screens/workspace/workspace_state.h"
#include "ui/async.h"

namespace kestrune::screens {

template <class T>
void restart_if_set(const ui::Resource<T>& resource) {
  if (!(resource == ui::Resource<T>())) resource.restart();
}

// The polling cadence counts from now.
void restart_cadence(const WorkspaceState& ws);
// A run has opened: its row and its first events show in the trace.
void reload_trace(const WorkspaceState& ws);
// A run has closed: the trace, then what the run may have made (artifacts,
// work items and the opened work item's events).
void reload_after_run(const WorkspaceState& ws);

}  // namespace kestrune::screens
