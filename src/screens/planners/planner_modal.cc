// The create/edit dialog of a planner: three tabs over the page's form
// signals; its submit calls the page's save, which closes it when done.
#include "screens/planners/planners.h"

#include "screens/workshop_parts/parts.h"
#include "ui/hooks.h"

#include <array>
#include <utility>

namespace kestrune::screens::planners {
namespace {

// Holds views of literals, so an entry needs no storage of its own.
struct ModalTab {
  std::string_view label;
  std::string_view icon;
};
// The order sets the tab numbers used by PlannerModal: 0 shows the identity fields, 1 the
// instructions and 2 the code. Moving an entry without moving its branch would put a label over
// the wrong content.
constexpr std::array<ModalTab, 3> kModalTabs = {
    {{"Identity", "badge"}, {"Strategy", "description"}, {"Workflow", "code"}}};

// The wording that depends on the mode, kept together so that title, subtitle and submit button
// switch as one.
struct ModeTexts {
  std::string_view title;
  std::string_view subtitle;
  std::string_view submit;
};
constexpr ModeTexts kCreateTexts = {"Initialize Planner Node",
                                    "Configure a new hierarchical planner for domain-specific orchestration.",
                                    "Initialize Planner"};
constexpr ModeTexts kEditTexts = {"Modify Planner Strategy",
                                  "Refine the strategic objectives and logic for this domain.", "Update Strategy"};

// The writing half of a form field's binding; the caller supplies the reading half through value.
// The signal is captured by value, so the listener does not refer to the props of a finished
// render.
ui::ListenerArg writes(ui::Signal<std::string> field) {
  return ui::on_input([field](ui::Event& e) { field.set(e.value); });
}

// Binds one text input to a form signal in both directions. The input sits inside the label
// element, so a click on the label text focuses it without a matching id.
ui::Element labelled_input(std::string_view label_text, std::string_view hint, ui::Signal<std::string> field,
                           std::string_view id, bool mono) {
  using namespace ui;
  return label(cls("flex flex-col gap-2"),
               span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(label_text)),
               input(type("text"), test_id(Str(id)), placeholder(Str(hint)),
                     cls(mono ? "w-full px-4 py-3 rounded-xl bg-slate-50 border border-slate-200 text-sm font-mono "
                                "outline-none focus:ring-2 focus:ring-blue-100 focus:border-brand-blue"
                              : "w-full px-4 py-3 rounded-xl bg-slate-50 border border-slate-200 text-sm "
                                "outline-none focus:ring-2 focus:ring-blue-100 focus:border-brand-blue"),
                     value(Str(field())), writes(field)));
}

}  // namespace

// The form signals belong to the page, and this dialog keeps just the active tab for itself. Typed
// text thus survives tab changes, and the page's save can read all fields whichever tab is
// visible.
ui::Element PlannerModal(const PlannerModalProps& props) {
  using namespace ui;
  const auto active_tab = use_signal<int>(0);
  // A present planner means editing, an absent one creating. Here the choice affects the wording
  // alone; save_planner_task makes the same test to decide between update and create.
  const bool editing = props.editing_planner().has_value();
  const ModeTexts& texts = editing ? kEditTexts : kCreateTexts;
  const int tab = active_tab();
  const bool saving = props.saving();
  // Copied out of the props so that the callbacks below hold their own handles.
  auto show = props.show;
  auto on_submit = props.on_submit;
  // Shared by the close button, Cancel and the shell. It hides the dialog and leaves the form
  // signals as they are.
  const auto on_close_planner_modal = Callback<void()>([show] { show.set(false); });

  std::vector<Element> tabs;
  // The loop takes its bound from the table, so a new entry gets a button by itself, but its
  // content still needs a branch below.
  for (int i = 0; i < static_cast<int>(kModalTabs.size()); ++i) {
    const auto& t = kModalTabs[static_cast<size_t>(i)];
    tabs.push_back(button(
        type("button"), test_id(Str("planner-modal-tab-" + std::to_string(i))),
        cls(i == tab ? "flex-1 flex items-center justify-center gap-2 px-3 py-2 rounded-lg text-[10px] font-bold "
                       "transition-all bg-brand-blue text-white shadow-md shadow-blue-100"
                     : "flex-1 flex items-center justify-center gap-2 px-3 py-2 rounded-lg text-[10px] font-bold "
                       "transition-all text-slate-400 hover:text-slate-600"),
        on_click([active_tab, i] { active_tab.set(i); }), material_icon(Str(t.icon), 14),
        span(cls("uppercase tracking-wider"), Str(t.label))));
  }

  // Only the active tab's fields are built; the hidden ones keep their values in the form signals.
  Element content;
  if (tab == 0) {
    content =
        div(cls("flex flex-col gap-5"),
            labelled_input("Planner Designation", "e.g. Research Orchestrator", props.name, "planner-form-name", false),
            labelled_input("Strategy Description", "Describe the high-level goal of this planner...", props.description,
                           "planner-form-description", false),
            labelled_input("Domain Scope", "e.g. general_research", props.domain, "planner-form-domain", true));
  } else if (tab == 1) {
    content = textarea(test_id("planner-form-instructions"),
                       cls("w-full min-h-[300px] resize-y p-4 rounded-xl bg-slate-50 border border-slate-200 text-sm "
                           "leading-relaxed outline-none focus:ring-2 focus:ring-blue-100"),
                       placeholder("Define the core planning logic and strategy guidelines..."),
                       attr("spellcheck", "false"), value(Str(props.instructions())), writes(props.instructions));
  } else {
    // Reached for every tab number other than 0 and 1, which with three tabs means the workflow
    // code.
    content = div(cls("rounded-xl bg-slate-900 p-4"),
                  textarea(test_id("planner-form-code"),
                           cls("w-full min-h-[300px] resize-none bg-transparent font-mono text-[10px] text-slate-200 "
                               "outline-none"),
                           placeholder("// Custom workflow orchestration logic..."), attr("spellcheck", "false"),
                           value(Str(props.code())), writes(props.code)));
  }

  // Stays a default element while there is no error. save_planner_task fills the text on failure
  // and leaves the dialog open, so the message appears with the typed values still in place; a
  // successful save clears it.
  Element error;
  if (!props.error_text().empty()) {
    error = div(cls("mx-6 mb-2 rounded-xl border border-red-200 bg-red-50 px-4 py-2 text-xs text-red-700"),
                test_id("planner-modal-error"), attr("role", "alert"), Str(props.error_text.peek()));
  }

  // Collected from top to bottom: header, tab strip, content, error, footer. The order of the
  // pushes is the order on screen.
  std::vector<Element> parts;
  parts.push_back(
      div(cls("flex items-start justify-between gap-4 px-6 pt-6 pb-4"),
          div(cls("flex items-start gap-3"),
              div(cls("w-9 h-9 rounded-xl bg-blue-50 flex items-center justify-center"),
                  material_icon("architecture", 18, "text-brand-blue")),
              div(h2(cls("text-lg font-black text-slate-900"), test_id("planner-modal-title"), Str(texts.title)),
                  p(cls("text-xs text-slate-400"), test_id("planner-modal-subtitle"), Str(texts.subtitle)))),
          button(type("button"), test_id("planner-modal-close"), title("Close"),
                 cls("w-8 h-8 flex items-center justify-center rounded-lg text-slate-400 hover:bg-slate-100"),
                 on_click(on_close_planner_modal), material_icon("close", 18))));
  parts.push_back(div(cls("mx-6 flex gap-1 p-1 rounded-xl bg-slate-50 border border-slate-100"), std::move(tabs)));
  // One height for every tab: the box and its tab strip stay where they are.
  parts.push_back(div(cls("px-6 py-5 h-[min(420px,calc(100vh-17rem))] overflow-y-auto"), std::move(content)));
  // Pushed even when empty. It stands outside the scrolling box, so an error remains visible
  // however far the content is scrolled.
  parts.push_back(std::move(error));
  // Submit is disabled while saving is set, which prevents a second click from starting another
  // save; the task resets the flag on success and failure alike. Cancel stays usable meanwhile and
  // hides the dialog without stopping the running save.
  parts.push_back(div(
      cls("flex items-center justify-end gap-3 px-6 py-4 border-t border-slate-100 bg-slate-50/50"),
      button(type("button"), test_id("planner-modal-cancel"),
             cls("px-4 py-2.5 rounded-xl text-sm font-bold text-slate-500 hover:bg-slate-100"),
             on_click(on_close_planner_modal), "Cancel"),
      button(type("button"), test_id("planner-modal-submit"), disabled(saving),
             cls("flex items-center gap-2 px-5 py-2.5 rounded-xl bg-brand-blue text-white text-sm font-bold shadow-md "
                 "shadow-blue-100 hover:bg-blue-700 disabled:opacity-60 disabled:cursor-wait"),
             on_click([on_submit] { on_submit(); }), material_icon("save", 14, "text-white"), Str(texts.submit))));
  // The shell receives the same close callback as the buttons, so closing through it has the same
  // effect as Cancel.
  return component(ModalShell, ModalShellProps{Children(fragment(std::move(parts))), on_close_planner_modal,
                                               "max-w-[36rem]", "planner-modal"});
}

}  // namespace kestrune::screens::planners
