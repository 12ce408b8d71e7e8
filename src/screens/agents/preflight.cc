/*
 * Draws the pre-flight panel: the workshop's status line, a badge, the run button and the output
 * of the last check. Its text comes from signals owned by the page, which it reads while
 * rendering, so a task that sets them updates the panel. It starts nothing itself: a click is
 * passed to the callback from the props.
 */
#include "screens/agents/agents.h"

namespace kestrune::screens::agents {

ui::Element AgentPreflight(const PreflightProps& props) {
  using namespace ui;
  // Read once, so that badge and button label agree within a render.
  const bool running = props.running();
  const Tone badge = agent_preflight_badge(running, props.unsaved);
  // Copied out of the props, because the click handler outlives this call and must not hold a
  // reference to them.
  auto on_run = props.on_run;
  return div(cls("flex flex-col gap-2"), test_id("agent-preflight"),
             div(cls("flex items-center gap-1.5 text-xs text-slate-500"), material_icon("info", 14, "text-slate-400"),
                 " For agents, the preamble serves as their core 'logic' and behavioral code."),
             div(cls("rounded-2xl bg-slate-900 p-4 flex flex-col gap-3"),
                 div(cls("flex items-start justify-between gap-3"),
                     div(cls("min-w-0"), h4(cls("text-sm font-bold text-white"), "Pre-Flight Check"),
                         pre(cls("text-xs text-slate-400 whitespace-pre-wrap break-words font-sans"),
                             test_id("agent-status"), Str(props.status_text()))),
                     div(cls("flex items-center gap-2 shrink-0"),
                         span(cls(Str("px-2 py-0.5 rounded-full text-[10px] font-bold uppercase " + badge.classes)),
                              test_id("agent-preflight-badge"), Str(badge.text)),
                         button(type("button"), test_id("agent-preflight-run"),
                                cls("inline-flex items-center gap-1 px-3 py-1.5 rounded-lg bg-blue-600 text-white "
                                    "text-xs font-bold hover:bg-blue-500"),
                                on_click([on_run] { on_run(); }), material_icon("play_arrow", 16, "text-white"),
                                running ? " Testing... " : " Run Test "))),
                 pre(cls("max-h-48 overflow-auto whitespace-pre-wrap break-words rounded-xl bg-black/40 p-3 "
                         "text-[11px] font-mono text-emerald-200"),
                     test_id("agent-preflight-output"), Str(props.output()))));
}

}  // namespace kestrune::screens::agents
