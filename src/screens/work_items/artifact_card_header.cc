/*
 * Renders the top of an artifact card: label, time and kind badge, then two action buttons, then
 * the optional domain and step text. The selected and active flags arrive as props and only choose
 * tone, icon and wording. The click handlers write to the workspace signals, and the parent card
 * derives the flags again from those.
 */
#include "screens/work_items/artifact_cards.h"

#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"

namespace kestrune::screens::work_items {
namespace {

constexpr std::string_view kSelectedTone = "border-blue-200 bg-blue-50 text-blue-700";
// Shared by both buttons as their "off" look, so a change here affects the selection and the
// session button alike.
constexpr std::string_view kUnselectedTone =
    "border-slate-200 bg-white text-slate-600 hover:border-blue-200 hover:text-blue-700";
constexpr std::string_view kActiveTone = "border-blue-200 bg-white text-blue-700";

}  // namespace

ui::Element ArtifactCardHeader(const ArtifactCardHeaderProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  const auto& ws = props.ws;
  // Stays an empty element when the domain is blank and is still passed to the layout below; the
  // step text works the same way.
  Element domain;
  if (!blank(a.domain)) {
    domain = div(cls("text-[10px] font-black uppercase tracking-[0.22em] text-slate-400"), test_id("artifact-domain"),
                 humanize_label(*a.domain));
  }
  Element step;
  if (!blank(a.step_text)) {
    step = p(cls("line-clamp-2 text-xs text-slate-500"), test_id("artifact-step-text"), Str(*a.step_text));
  }
  // Both handlers capture the signal and a copy of the record, because they run after this call
  // has ended. The first button toggles, so a second click takes the artifact out again. The
  // second only sets the open artifact, so clicking it on an open session does not close it.
  return div(
      cls("space-y-2"), test_id("artifact-card-header"),
      div(cls("flex items-start justify-between gap-3"),
          div(cls("min-w-0 flex-1"),
              div(cls("truncate text-sm font-bold text-slate-900"), test_id("artifact-label"), Str(a.label)),
              div(cls("text-[10px] font-semibold text-slate-400"), test_id("artifact-created-at"),
                  a.created_at.format("%Y-%m-%d %H:%M"))),
          component(ArtifactKindBadge, ArtifactKindBadgeProps{a.kind})),
      div(cls("flex flex-wrap gap-2"),
          action_button(
              {props.is_selected ? kSelectedTone : kUnselectedTone, props.is_selected ? "task_alt" : "add_circle",
               props.is_selected ? "Selected for Next Prompt" : "Use in Next Prompt", "artifact-toggle", false, true},
              [selected = ws.selected_artifacts, a](Event&) { toggle_artifact_selection(selected, a); }),
          action_button({props.is_active ? kActiveTone : kUnselectedTone, "visibility",
                         props.is_active ? "Session Open" : "Open Session", "artifact-open-session", false, true},
                        [opened = ws.workspace_artifact, a](Event&) { opened.set(a); })),
      std::move(domain), std::move(step));
}

}  // namespace kestrune::screens::work_items
