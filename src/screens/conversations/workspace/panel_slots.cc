#include "screens/conversations/workspace/panel_slots.h"

#include "screens/execution_trace/trace_parts.h"
#include "ui/display_helpers.h"

#include <utility>

namespace kestrune::screens::conversations {
namespace {

ui::Element title_with_badge(ui::Str caption, const std::string& title, const std::string& status, ui::Str test) {
  using namespace ui;
  return div(cls("flex items-start justify-between gap-3 rounded-2xl border border-slate-200 bg-white p-4"),
             test_id(std::move(test)),
             div(cls("min-w-0"), div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), caption),
                 div(cls("mt-1 break-words text-sm font-bold text-slate-800"), test_id("slot-title"), title)),
             component(execution_trace::StatusBadge, execution_trace::StatusBadgeProps{status}));
}

}  // namespace

ui::Element work_item_session_panel(const WorkspaceState&, const backend::WorkItemRecord& item, const OpenPathAction&) {
  return title_with_badge("Work Item", item.title, item.status, "work-item-session-panel");
}

ui::Element artifact_session_panel(const WorkspaceState&, const backend::ArtifactRecord& artifact,
                                   const OpenPathAction&) {
  return title_with_badge("Artifact", artifact.label, artifact.kind, "artifact-session-panel");
}

ui::Element work_item_card_body(const WorkspaceState& ws, const backend::WorkItemRecord& item, bool) {
  using namespace ui;
  return button(cls("flex w-full items-start justify-between gap-3 text-left"), test_id("work-item-card-open"),
                on_click([sel = ws.workspace_work_item, item] { sel.set(item); }),
                span(cls("min-w-0 break-words text-xs font-bold text-slate-800"), item.title),
                component(execution_trace::StatusBadge, execution_trace::StatusBadgeProps{item.status}));
}

ui::Element recent_artifacts_slot(const WorkspaceState& ws, const std::vector<backend::ArtifactRecord>& artifacts,
                                  const OpenPathAction&) {
  using namespace ui;
  std::vector<Element> rows;
  for (const auto& artifact : artifacts) {
    rows.push_back(keyed(
        Str(std::to_string(artifact.id)),
        button(cls("flex w-full items-center justify-between gap-2 rounded-xl border border-slate-200 bg-white px-3 "
                   "py-2 text-left hover:border-blue-300"),
               test_id("recent-artifact"), on_click([sel = ws.workspace_artifact, artifact] { sel.set(artifact); }),
               span(cls("min-w-0 truncate text-xs font-semibold text-slate-700"), artifact.label),
               span(cls("shrink-0 text-[10px] font-bold uppercase tracking-widest text-slate-400"),
                    humanize_label(artifact.kind)))));
  }
  return div(cls("border-b border-slate-200 bg-white/80 px-5 py-4"), test_id("recent-artifacts"),
             div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Recent Artifacts"),
             rows.empty() ? p(cls("mt-2 text-xs text-slate-400"), "No artifacts yet.")
                          : div(cls("mt-2 flex max-h-48 flex-col gap-2 overflow-y-auto"), std::move(rows)));
}

}  // namespace kestrune::screens::conversations
