// The create/edit dialog of a supervisor: four tabs over the page's form
// signals (identity and routing, fleet, strategy, logic); its submit calls
// the page's save, which closes it when the row is stored.
#include "screens/supervisors/supervisors.h"

#include "screens/workshop_parts/number_parse.h"
#include "screens/workshop_parts/parts.h"
#include "screens/workshop_parts/text_measures.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <array>
#include <utility>

namespace kestrune::screens::supervisors {
namespace {

struct ModalTab {
  std::string_view label;
  std::string_view icon;
};
// The position is the tab number: the content chain below compares it with 0, 1 and 2 and treats
// the rest as Logic. Moving a row here without moving its branch would put a label over the wrong
// content.
constexpr std::array<ModalTab, 4> kModalTabs = {
    {{"Identity", "badge"}, {"Fleet", "hub"}, {"Strategy", "description"}, {"Logic", "code"}}};

// Groups the texts that differ between creating and editing, so one choice in the modal switches
// title, subtitle and submit label together.
struct ModeTexts {
  std::string_view title;
  std::string_view subtitle;
  std::string_view submit;
};
constexpr ModeTexts kCreateTexts = {"Deploy Supervisor", "Initializing new orchestration stack", "Deploy Node"};
constexpr ModeTexts kEditTexts = {"Edit Supervisor", "Synchronizing node infrastructure", "Sync Node"};

constexpr const char* kControl =
    "w-full px-4 py-3 rounded-xl bg-slate-50 border border-slate-200 text-sm text-slate-800 outline-none "
    "focus:ring-2 focus:ring-blue-100 focus:border-brand-blue";
// Differs from kControl in the wider right padding, which keeps option text clear of the icon, and
// in hiding the browser's own arrow.
constexpr const char* kSelect =
    "w-full pl-4 pr-10 py-3 rounded-xl bg-slate-50 border border-slate-200 text-sm text-slate-800 outline-none "
    "appearance-none focus:ring-2 focus:ring-blue-100 focus:border-brand-blue";

// The wrapper is a label element, so clicking the caption focuses the control inside it without an
// id to link them. It is meant to hold a single control.
ui::Element field(std::string_view label_text, ui::Element control) {
  using namespace ui;
  return label(cls("flex flex-col gap-2 min-w-0"),
               span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(label_text)),
               std::move(control));
}

// The icon lies over the control's right edge and lets clicks through, so the select under it
// still opens.
ui::Element with_icon(ui::Element control, std::string_view icon) {
  using namespace ui;
  return div(cls("relative"), std::move(control),
             span(cls("absolute right-3 top-1/2 -translate-y-1/2 flex text-slate-400 pointer-events-none"),
                  material_icon(Str(icon), 16)));
}

// An ordinary function and not a component, so the signal is read as part of the modal's own
// render. Each keystroke sets the signal, and the input then shows the signal's value again.
ui::Element text_input(ui::Signal<std::string> sig, std::string_view hint, std::string_view id) {
  using namespace ui;
  return input(type("text"), test_id(Str(id)), placeholder(Str(hint)), cls(kControl), value(Str(sig())),
               on_input([sig](Event& e) { sig.set(e.value); }));
}

// The tile shows the flag as read during the render, but the click inverts the value at that
// moment, so a click that comes before the next render still flips the right value.
ui::Element switch_tile(std::string_view id, std::string_view icon, std::string_view tile, std::string_view title_text,
                        std::string_view hint, ui::Signal<bool> flag) {
  return ui::component(
      SwitchTile,
      SwitchTileProps{std::string(icon), std::string(tile), std::string(title_text), std::string(hint),
                      ToggleSwitchProps{flag(), "bg-brand-blue",
                                        ui::Callback<void()>([flag] { flag.set(!flag.peek()); }), std::string(id)}});
}

// Takes its arguments by value because a coroutine keeps its parameters in its own frame, where
// they stay valid across the co_await; a reference could outlive what it refers to. Ids below 1
// give an empty list without a database call.
ui::Task<std::vector<AgentInfo>> load_modal_linked_agents(db::Database database, int64_t id) {
  if (id < 1) co_return std::vector<AgentInfo>{};  // creating: nothing to ask
  co_return co_await load_linked_agents(std::move(database), id);
}

}  // namespace

// The fields live in signals owned by the page and passed in through the form; the dialog itself
// keeps only the active tab and two loaded agent lists. Controls write straight into the form
// signals, and the submit button only calls the page's callback, which takes no arguments.
ui::Element SupervisorModal(const SupervisorModalProps& props) {
  using namespace ui;
  const SupervisorForm& form = props.form;
  const auto global_state = state::use_global_state();
  const auto modal_tab = use_signal<uint8_t>(0);
  const auto editing_signal = form.editing_supervisor;
  // Here the edited supervisor is read inside the loader by calling the signal, so the resource
  // depends on it and loads again when it changes. The details view peeks instead and restarts its
  // resources by hand.
  const auto modal_linked_agents = use_resource([global_state, editing_signal] {
    const auto& editing = editing_signal();
    // With no supervisor being edited the id is 0, which the loader answers with an empty list.
    return load_modal_linked_agents(global_state().database, editing ? editing->id : 0);
  });
  // Lists all agents whichever supervisor is edited. The verifier choices on the first tab and the
  // assignments on the second both use it.
  const auto modal_agents = use_resource([global_state] { return load_all_agents(global_state().database); });

  const auto& editing = form.editing_supervisor();
  // Binds to one of two constants with static lifetime, so the reference stays good for the whole
  // render. The presence of an edited supervisor alone decides the mode.
  const ModeTexts& texts = editing ? kEditTexts : kCreateTexts;
  // Widened to int so that it compares with the loop index below without mixing types.
  const int tab = modal_tab();
  auto show = form.show_modal;
  // Closing only hides the dialog; the form signals are not reset here. The close button, Cancel
  // and the shell all use this one callback, so each way out behaves the same.
  const auto on_close_supervisor_modal = Callback<void()>([show] { show.set(false); });
  auto on_submit = props.on_submit;

  std::vector<Element> tabs;
  std::vector<Element> dots;
  // Builds the tab button and the footer dot of the same index in one pass, which keeps the two
  // rows in step. The index is captured by value, so each button sets its own number.
  for (int i = 0; i < static_cast<int>(kModalTabs.size()); ++i) {
    const auto& t = kModalTabs[static_cast<size_t>(i)];
    tabs.push_back(button(
        type("button"), test_id(Str("supervisor-modal-tab-" + std::to_string(i))),
        cls(i == tab ? "flex-1 flex items-center justify-center gap-2 px-3 py-2 rounded-lg text-[10px] font-bold "
                       "transition-all bg-brand-blue text-white shadow-md shadow-blue-100"
                     : "flex-1 flex items-center justify-center gap-2 px-3 py-2 rounded-lg text-[10px] font-bold "
                       "transition-all text-slate-400 hover:text-slate-600"),
        on_click([modal_tab, i] { modal_tab.set(static_cast<uint8_t>(i)); }), material_icon(Str(t.icon), 14),
        span(cls("uppercase tracking-wider"), Str(t.label))));
    // The dots only show the position and have no click handler. The active one is stretched to
    // 1.5rem, against 0.375rem for the others.
    dots.push_back(span(cls(i == tab ? "h-1.5 w-6 rounded-full bg-brand-blue transition-all"
                                     : "h-1.5 w-1.5 rounded-full bg-slate-200 transition-all")));
  }

  Element content;
  // Only the active tab's content is built. Text typed on another tab is not lost, because it is
  // already in the form signals when the tab goes away.
  if (tab == 0) {
    const auto verifier = form.form_verifier;
    const auto priority = form.form_priority;
    const auto model = form.form_model;
    const auto report_style = form.form_report_style;
    // The first read makes the render depend on the signal and the peek then takes the same value.
    // No verifier becomes "0", the value of the first choice below; agent 12 becomes "12".
    const std::string verifier_value = verifier() ? std::to_string(*verifier.peek()) : std::string("0");
    // Calling the model signal here sets up the dependency, which is why the select further down
    // can simply peek at it. The report style is handled the same way.
    std::vector<Element> models = choice_options(model_choices(props.model_options(), "Default model"), model());
    std::vector<Choice> agent_choices{{"0", "None (Auto-Grounding)"}};
    // Until the agents have loaded, the list has just the "None" choice. The render after loading
    // adds the rest, and a verifier that was already set then finds its option.
    if (const auto& all = modal_agents.value()) {
      for (const auto& a : *all) agent_choices.push_back({std::to_string(a.id), a.name});
    }
    std::vector<Element> agents = choice_options(agent_choices, verifier_value);
    std::vector<Element> styles = choice_options(report_style_choices(), report_style());
    // Text inputs and switches write their signals through the helpers above, and the selects
    // write on change. The verifier select turns the option text back into the stored form with
    // parse_agent_choice, the reverse of the string made above.
    content = div(
        cls("flex flex-col gap-5"),
        field("Node Identifier", text_input(form.form_name, "e.g. Research Orchestrator", "supervisor-form-name")),
        field("Operational Objective", text_input(form.form_description, "e.g. Coordinates web-based data extraction",
                                                  "supervisor-form-description")),
        div(cls("grid grid-cols-2 gap-4"),
            field("Domain", text_input(form.form_domain, "e.g. web", "supervisor-form-domain")),
            field("Model",
                  with_icon(select(test_id("supervisor-form-model"), cls(kSelect), std::move(models),
                                   value(Str(model.peek())), on_change([model](Event& e) { model.set(e.value); })),
                            "unfold_more"))),
        field("Fast-Path Routing Keywords",
              text_input(form.form_keywords, "e.g. music, play, volume, pause (comma separated)",
                         "supervisor-form-keywords")),
        div(cls("grid grid-cols-2 gap-4"),
            field("Grounding / Verification Agent",
                  with_icon(select(test_id("supervisor-form-verifier"), cls(kSelect), std::move(agents),
                                   value(Str(verifier_value)),
                                   on_change([verifier](Event& e) { verifier.set(parse_agent_choice(e.value)); })),
                            "verified_user")),
            field("Routing Priority",
                  component(PriorityField, PriorityFieldProps{"supervisor-form-priority", kControl, priority(),
                                                              Callback<void(std::string)>([priority](std::string text) {
                                                                // Each text writes a number here, as this parser
                                                                // returns a plain value. The hero card behaves
                                                                // differently: there, unreadable text leaves the
                                                                // earlier priority in place.
                                                                priority.set(parse_i32_or_zero(text));
                                                              })}))),
        div(cls("grid grid-cols-2 gap-4 items-end"),
            switch_tile("supervisor-form-hide-evidence", "visibility_off", "bg-orange-50 text-orange-500",
                        "Evidence Visualization", "Toggle research data (charts/search/assets) in chat.",
                        form.form_hide_evidence),
            field("Report Style", with_icon(select(test_id("supervisor-form-report-style"), cls(kSelect),
                                                   std::move(styles), value(Str(report_style.peek())),
                                                   on_change([report_style](Event& e) { report_style.set(e.value); })),
                                            "description"))),
        switch_tile("supervisor-form-bypass", "speed", "bg-blue-50 text-brand-blue", "Direct Pipeline",
                    "Return raw agent output instantly without LLM synthesis.", form.form_bypass));
  } else if (tab == 1) {
    // Assignments are tied to a supervisor's id, and one being created has none yet. The tab is
    // therefore usable only while editing; the other branch tells the user to save first.
    if (editing) {
      // The tools argument is left empty because the dialog loads no tools, while the details view
      // passes its own tool resource along with the agents.
      content = component(AgentAssignments,
                          AgentAssignmentsProps{modal_linked_agents, modal_agents, editing->id, std::nullopt});
    } else {
      content = div(cls("flex flex-col items-center justify-center gap-3 py-14 rounded-2xl border-2 border-dashed "
                        "border-slate-200 text-center"),
                    test_id("supervisor-fleet-locked"), div(cls("text-slate-300"), material_icon("hub", 28)),
                    h3(cls("text-base font-bold text-slate-700"), "Deployment Required"),
                    p(cls("text-sm text-slate-400"), "Save node configuration to unlock fleet assignments."));
    }
  } else if (tab == 2) {
    // The counter calls the signal, so this render depends on the text and the number follows each
    // keystroke. The textarea can then peek, since the dependency already exists.
    const auto instructions = form.form_instructions;
    content = div(cls("flex flex-col gap-2"),
                  div(cls("flex items-center justify-between"),
                      span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Strategy Preamble"),
                      span(cls("px-2 py-0.5 rounded-md bg-slate-100 text-[10px] font-bold text-slate-500"),
                           test_id("supervisor-form-instructions-count"),
                           Str(std::to_string(char_count(instructions())) + " characters"))),
                  textarea(test_id("supervisor-form-instructions"),
                           cls("w-full min-h-[280px] resize-y p-4 rounded-xl bg-slate-50 border border-slate-200 "
                               "text-sm leading-relaxed outline-none focus:ring-2 focus:ring-blue-100"),
                           placeholder("Define the core reasoning strategy and constraints for this supervisor..."),
                           attr("spellcheck", "false"), value(Str(instructions.peek())),
                           on_input([instructions](Event& e) { instructions.set(e.value); })));
  } else {
    // The last branch takes tab 3 and also any number without a branch of its own, so a fifth tab
    // would show the logic editor until it gets one.
    const auto code_sig = form.form_code;
    content = div(
        cls("flex flex-col gap-2"),
        div(cls("flex items-center justify-between"),
            span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Execution Logic"),
            span(cls("px-2 py-0.5 rounded-md bg-orange-50 text-[10px] font-bold text-orange-500"), kCodeLanguageLabel)),
        div(cls("rounded-xl bg-slate-900 p-4"),
            textarea(test_id("supervisor-form-code"),
                     cls("w-full min-h-[260px] resize-none bg-transparent font-mono text-xs text-slate-200 "
                         "outline-none"),
                     placeholder("// Custom orchestration logic optional..."), attr("spellcheck", "false"),
                     value(Str(code_sig())), on_input([code_sig](Event& e) { code_sig.set(e.value); }))));
  }

  Element error;
  // Called once to make the render depend on the error, so a message set by a failed save appears
  // without another action. The text itself is then peeked. With no message the element stays a
  // default one.
  if (!form.error_text().empty()) {
    error = div(cls("mx-6 mb-2 rounded-xl border border-red-200 bg-red-50 px-4 py-2 text-xs text-red-700"),
                test_id("supervisor-modal-error"), attr("role", "alert"), Str(form.error_text.peek()));
  }

  // The order of the pushes is the order on screen: header, tab strip, content, error, footer. The
  // error comes after the scrolling content box and not inside it, so it stays in view however far
  // the tab is scrolled.
  std::vector<Element> parts;
  parts.push_back(
      div(cls("flex items-start justify-between gap-4 px-6 pt-6 pb-4"),
          div(cls("flex items-center gap-3"),
              div(cls("w-11 h-11 rounded-2xl bg-brand-blue text-white flex items-center justify-center shadow-md "
                      "shadow-blue-100"),
                  material_icon("hub", 24)),
              div(h2(cls("text-lg font-black text-slate-900"), test_id("supervisor-modal-title"), Str(texts.title)),
                  p(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"),
                    test_id("supervisor-modal-subtitle"), Str(texts.subtitle)))),
          button(type("button"), test_id("supervisor-modal-close"), title("Close"),
                 cls("w-8 h-8 flex items-center justify-center rounded-lg text-slate-400 hover:bg-slate-100"),
                 on_click(on_close_supervisor_modal), material_icon("close", 18))));
  // The buttons are moved out of the vector, so tabs must not be used after this point. The same
  // holds for the content, the error and the dots in the pushes that follow.
  parts.push_back(div(cls("mx-6 flex gap-1 p-1 rounded-xl bg-slate-50 border border-slate-100"), std::move(tabs)));
  // One height for every tab: the box and its tab strip stay where they are.
  parts.push_back(div(cls("px-6 py-5 h-[min(460px,calc(100vh-17rem))] overflow-y-auto"), std::move(content)));
  // Pushed in every case, with or without a message, so the footer keeps the same position among
  // the parts.
  parts.push_back(std::move(error));
  // The submit button is disabled while the page's saving signal is set, so a second click can't
  // start another save in the meantime. Cancel and the close button remain usable during a save.
  parts.push_back(
      div(cls("flex items-center justify-between gap-3 px-6 py-4 border-t border-slate-100 bg-slate-50/50"),
          div(cls("flex items-center gap-1.5"), std::move(dots)),
          div(cls("flex items-center gap-3"),
              button(type("button"), test_id("supervisor-modal-cancel"),
                     cls("px-4 py-2.5 rounded-xl text-sm font-bold text-slate-500 hover:bg-slate-100"),
                     on_click(on_close_supervisor_modal), "Cancel"),
              button(type("button"), test_id("supervisor-modal-submit"), disabled(form.saving()),
                     cls("flex items-center gap-2 px-5 py-2.5 rounded-xl bg-brand-blue text-white text-sm font-bold "
                         "shadow-md shadow-blue-100 hover:bg-blue-700 disabled:opacity-60 disabled:cursor-wait"),
                     on_click([on_submit] { on_submit(); }), material_icon("verified", 16), Str(texts.submit)))));

  // The shell receives the parts as one fragment along with the shared close callback, so closing
  // through the shell also just hides the dialog.
  return component(ModalShell, ModalShellProps{Children(fragment(std::move(parts))), on_close_supervisor_modal,
                                               "max-w-2xl", "supervisor-modal"});
}

}  // namespace kestrune::screens::supervisors
