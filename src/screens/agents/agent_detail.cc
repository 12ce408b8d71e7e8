// The selected agent's detail card: head with chips and the name,
// description and domain inputs, model and tools, the layered preamble editor
// (a full-window overlay when asked), the pre-flight block, the version
// history and the publish and save buttons.
#include "screens/agents/agents.h"

#include "screens/workshop_parts/code_editor.h"
#include "screens/workshop_parts/version_history.h"
#include "ui/display_helpers.h"

namespace kestrune::screens::agents {
namespace {

// The caller's classes carry only the colours; shape and text size are fixed here so that the
// chips match.
ui::Element chip(std::string_view classes, ui::Str text, std::string_view id) {
  using namespace ui;
  return span(cls(Str("px-2.5 py-0.5 rounded-full border text-[11px] font-bold " + std::string(classes))),
              test_id(Str(id)), std::move(text));
}

// Binds a text box to a signal in both directions: the signal supplies the shown value, and each
// input event writes the typed text back. Typing therefore changes only editor state, and nothing
// is stored until on_save reads the signals. The handler holds its own copy of the signal since
// the parameter ends with this call.
ui::Element field_input(ui::Signal<std::string> sig, std::string_view id, std::string_view classes) {
  using namespace ui;
  return input(type("text"), test_id(Str(id)), cls(Str(classes)), value(Str(sig())),
               on_input([sig](Event& e) { sig.set(e.value); }));
}

ui::Element model_select(const AgentPage& page) {
  using namespace ui;
  // Read once, so the option list and the selected value are built from the same model name.
  const std::string current = page.editor_model();
  auto model = page.editor_model;
  // The native arrow is hidden by appearance-none and replaced by an icon laid over the box;
  // pointer-events-none lets clicks on that icon reach the select beneath.
  return div(cls("relative"),
             select(test_id("agent-model"),
                    cls("w-full appearance-none pl-3 pr-9 py-2 rounded-xl border border-slate-200 bg-white text-sm"),
                    model_options(page.model_list(), current), value(Str(current)),
                    on_change([model](Event& e) { model.set(e.value); })),
             div(cls("absolute right-2 top-1/2 -translate-y-1/2 pointer-events-none"),
                 material_icon("unfold_more", 18, "text-slate-400")));
}

// The footer's date: when the newest snapshot was published (the list is
// newest first), since the agent row keeps no time of its own.
std::string last_snapshot_text(const std::vector<VersionEntry>& versions) {
  // This guard must stay ahead of front(), which is undefined on an empty vector.
  if (versions.empty()) return "No snapshot published yet";
  return "Last snapshot: " + versions.front().created_at.format("%Y-%m-%d %H:%M");
}

}  // namespace

// Builds the whole card from two sources: props.agent, the stored record, and the page's editor
// signals, the text being edited. Their difference drives the status chip. Handlers capture copies
// of page and the ids, because they run long after props has gone, and they start database work
// through page.spawner instead of doing it inside the click.
ui::Element AgentDetail(const AgentDetailProps& props) {
  using namespace ui;
  const AgentPage& page = props.page;
  const AgentInfo& agent = props.agent;
  // Filled by position, so the order of these reads must match the fields of AgentEditor; a swap
  // between two strings would still compile.
  const AgentEditor editor{page.editor_name(), page.editor_description(), page.editor_domain(), page.editor_model(),
                           page.editor_preamble()};
  // Computed once and used twice, for the status chip and for the pre-flight block, so the two
  // cannot disagree.
  const bool unsaved = agent_unsaved(editor, agent);
  const Tone status = agent_status_chip(unsaved);
  const bool fullscreen = page.fullscreen();
  const std::vector<ToolRecord>& catalog = page.catalog.value_or_empty();
  const int64_t agent_id = agent.id;

  // The two callbacks have the same type and are told apart by position only: add comes first,
  // remove second. Swapping them would compile and reverse what the chips do.
  const ToolChipsProps chips{
      props.bound, unbound_tools(catalog, props.bound), Callback<void(int64_t)>([page, agent_id](int64_t tool_id) {
        // Everything is captured by value again, because the spawned function may outlive the
        // callback that started it.
        page.spawner.spawn([page, agent_id, tool_id] {
          return add_agent_tool_task(page.database, page.agents, page.status_text, agent_id, tool_id);
        });
      }),
      Callback<void(int64_t)>([page, agent_id](int64_t tool_id) {
        page.spawner.spawn([page, agent_id, tool_id] {
          return remove_agent_tool_task(page.database, page.agents, page.status_text, agent_id, tool_id);
        });
      })};

  auto toggle_fullscreen = page.fullscreen;
  auto preamble = page.editor_preamble;
  // The editor is given the signal itself, not its text, and on_input stays empty. Its size
  // depends on the mode: min-h-0 lets the box shrink inside the overlay's column, while the card
  // uses a fixed height.
  const CodeLayersProps editor_props{.text = preamble,
                                     .on_input = {},
                                     .language = "markdown",
                                     .style = CodeLayersStyle::kBox,
                                     .test_id = "agent-preamble",
                                     .box_class = fullscreen ? "flex-1 min-h-0" : "h-72",
                                     .placeholder = ""};
  // One section serves both modes. Only classes, test id and icon change; in full-window mode it
  // is still a child of the card but is positioned over the whole window. Code that looks it up by
  // test id must expect either of the two names.
  Element preamble_section = div(
      cls(fullscreen ? "full-window fixed inset-0 z-50 bg-slate-950 p-6 flex flex-col gap-3" : "flex flex-col gap-2"),
      test_id(fullscreen ? "agent-preamble-fullscreen" : "agent-preamble-section"),
      div(cls("flex items-center justify-between"),
          label(cls(fullscreen ? "text-sm font-bold text-white"
                               : "text-xs font-bold uppercase tracking-wider "
                                 "text-slate-500"),
                "Preamble / System Instructions"),
          button(type("button"), test_id("agent-preamble-fullscreen-toggle"),
                 cls("w-8 h-8 rounded-lg flex items-center justify-center hover:bg-slate-500/20"),
                 on_click([toggle_fullscreen] { toggle_fullscreen.set(!toggle_fullscreen.peek()); }),
                 material_icon(fullscreen ? "fullscreen_exit" : "fullscreen", 18,
                               fullscreen ? "text-white" : "text-slate-500"))),
      component(CodeLayers, editor_props));

  // Stays a default Element in full-window mode and is still passed to the card below, so the list
  // of children keeps its shape.
  Element preflight;
  if (!fullscreen) {
    auto running = page.preflight_running;
    auto output = page.preflight_output;
    auto status_text = page.status_text;
    preflight = component(AgentPreflight,
                          PreflightProps{page.status_text, page.preflight_output, page.preflight_running, unsaved,
                                         Callback<void()>([page, running, output, status_text, preamble] {
                                           // These three are set before the spawn, so the page can
                                           // show the busy state without waiting for the task to
                                           // start. The callback never sets running back to false;
                                           // the signal is handed to the task for that.
                                           running.set(true);
                                           output.set("Running pre-flight check...");
                                           status_text.set("Validating agent preamble...");
                                           // Taken at the moment of the click, so the check covers
                                           // the text as it was then, even if typing goes on while
                                           // it runs. Unsaved edits are included, since this is
                                           // the editor's text.
                                           std::string text = preamble.peek();
                                           page.spawner.spawn([text, output, status_text, running] {
                                             return agent_preflight_task(text, output, status_text, running);
                                           });
                                         })});
  }

  // Two layers can each be empty: value() itself and what it holds. Both are tested before the
  // double dereference, and if either is empty, snapshot_text stays nullopt.
  std::optional<std::string> snapshot_text;
  if (page.snapshot.value() && *page.snapshot.value()) snapshot_text = **page.snapshot.value();
  const std::vector<VersionEntry>& versions = page.versions.value_or_empty();
  auto version_id = page.selected_version_id;
  // The text labelled as current is the editor's preamble, unsaved edits included, not the stored
  // instructions, so a comparison with a snapshot reflects what is on screen.
  const VersionHistoryProps history{versions,
                                    page.selected_version_id,
                                    "Current Instructions",
                                    editor.preamble,
                                    snapshot_text,
                                    Callback<void()>([page, agent_id, version_id] {
                                      // Read when the callback runs, not when the card is built,
                                      // so it is the version selected at that moment. The plain
                                      // number is then handed on, and a later change of selection
                                      // cannot redirect a rollback already started.
                                      const int64_t chosen = version_id.peek();
                                      page.spawner.spawn([page, agent_id, chosen] {
                                        return rollback_agent_snapshot_task(chosen, page.database, page.agents,
                                                                            page.versions, page.status_text, agent_id);
                                      });
                                    })};

  auto status_text = page.status_text;
  // The full record is kept so that what has no input on this card, such as the id, the version
  // and the tools, goes into the save unchanged.
  AgentInfo stored = agent;
  auto on_save = [page, stored, status_text] {
    status_text.set("Saving agent configuration...");
    // Captures are const inside this lambda, so the edits go into a fresh copy. That also makes
    // each click start from the same stored record.
    AgentInfo copy = stored;
    // The five reads happen at click time and pick up the latest typing; the editor value built
    // above would hold the text of the last render. An input added to the card needs its own line
    // here, or its edits are dropped on save.
    copy.name = page.editor_name.peek();
    copy.description = page.editor_description.peek();
    copy.domain = page.editor_domain.peek();
    copy.model = page.editor_model.peek();
    copy.instructions = page.editor_preamble.peek();
    page.spawner.spawn([copy, page] { return save_agent_task(copy, page.database, page.agents, page.status_text); });
  };
  // Passes the agent's id and no editor text, so edits have to be saved first if they are to be
  // part of the snapshot.
  auto on_publish = [page, agent_id] {
    page.spawner.spawn([page, agent_id] {
      return publish_agent_snapshot_task(page.database, page.agents, page.versions, page.status_text, agent_id);
    });
  };

  // Puts the parts together in display order. The preamble and pre-flight elements are moved in,
  // so neither may be used after this. The domain chip follows the editor and shows "unassigned"
  // when that is empty, while the tool count and version come from the stored agent.
  return div(
      cls("bg-white rounded-3xl border border-slate-200 shadow-sm p-6 flex flex-col gap-6"), test_id("agent-detail"),
      // Head
      div(cls("flex items-start gap-4"),
          div(cls("w-12 h-12 rounded-2xl bg-blue-50 flex items-center justify-center shrink-0"),
              material_icon("face", 26, "text-blue-600")),
          div(cls("flex-1 min-w-0 flex flex-col gap-2"),
              div(cls("flex flex-wrap items-center gap-2"), chip(status.classes, Str(status.text), "agent-status-chip"),
                  chip("bg-slate-100 text-slate-600 border-slate-200",
                       Str(editor.domain.empty() ? std::string("unassigned") : editor.domain), "agent-domain-chip"),
                  chip("bg-blue-50 text-blue-700 border-blue-200", Str(std::to_string(agent.tools.size()) + " tools"),
                       "agent-tools-chip")),
              label(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400"), "Name"),
              field_input(page.editor_name, "agent-name",
                          "w-full text-2xl font-bold text-slate-900 border-0 border-b border-transparent "
                          "focus:border-slate-300 focus:outline-none px-0"),
              textarea(test_id("agent-description"), rows(2),
                       cls("w-full text-sm text-slate-600 border border-slate-200 rounded-xl p-2 resize-none"),
                       value(Str(editor.description)),
                       on_input([sig = page.editor_description](Event& e) { sig.set(e.value); }))),
          div(cls("flex flex-col items-end gap-2 shrink-0"),
              label(cls("text-[10px] font-bold uppercase tracking-wider text-slate-400"), "Domain"),
              field_input(page.editor_domain, "agent-domain",
                          "w-32 text-right text-sm border border-slate-200 rounded-lg px-2 py-1"),
              chip("bg-slate-100 text-slate-600 border-slate-200", Str(version_label(agent.version)),
                   "agent-version-chip"),
              chip("bg-emerald-50 text-emerald-700 border-emerald-200", "Online", "agent-online-chip"))),
      // Model and tools
      div(cls("grid grid-cols-1 md:grid-cols-2 gap-6"),
          div(cls("flex flex-col gap-2"),
              label(cls("text-xs font-bold uppercase tracking-wider text-slate-500"), "Model Assignment"),
              model_select(page), span(cls("text-[11px] text-slate-400"), "Local model running via Ollama")),
          div(cls("flex flex-col gap-2"),
              label(cls("text-xs font-bold uppercase tracking-wider text-slate-500"), "Enabled Tools"),
              component(AgentToolChips, chips))),
      std::move(preamble_section), std::move(preflight), component(VersionHistory, history),
      // Footer
      div(cls("flex flex-wrap items-center justify-between gap-3 pt-4 border-t border-slate-100"),
          div(cls("flex items-center gap-1.5 text-xs text-slate-400"), material_icon("history", 14, "text-slate-400"),
              span(test_id("agent-last-snapshot"), Str(last_snapshot_text(versions)))),
          div(cls("flex items-center gap-2"),
              button(type("button"), test_id("agent-publish"),
                     cls("inline-flex items-center gap-1.5 px-4 py-2 rounded-xl bg-emerald-600 text-white text-sm "
                         "font-bold hover:bg-emerald-500"),
                     on_click(on_publish), material_icon("publish", 16, "text-white"), " Publish to Marketplace "),
              button(type("button"), test_id("agent-save"),
                     cls("px-4 py-2 rounded-xl bg-slate-900 text-white text-sm font-bold hover:bg-slate-700"),
                     on_click(on_save), " Save & Deploy Preamble "))));
}

}  // namespace kestrune::screens::agents
