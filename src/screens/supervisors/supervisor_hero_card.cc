// The header card of the supervisor details: identity, sync badge and
// counts, the workbench status line, and the routing fields edited in place.
// Every control rewrites the draft (the page's selected supervisor); nothing
// here reaches the database.
#include "screens/supervisors/supervisors.h"

#include "screens/workshop_parts/number_parse.h"
#include "screens/workshop_parts/parts.h"

#include <functional>
#include <utility>

namespace kestrune::screens::supervisors {
namespace {

struct BadgeRow {
  std::string_view state;
  SyncBadge badge;
};
// Holds only the states that differ from the normal one. "synced" has no row and is served by the
// fallback badge.
constexpr BadgeRow kBadges[] = {
    {"saving", {"Saving", "bg-blue-50 text-blue-700 border-blue-100"}},
    {"draft", {"Draft", "bg-amber-50 text-amber-700 border-amber-100"}},
    {"error", {"Error", "bg-red-50 text-red-700 border-red-100"}},
};
constexpr SyncBadge kSyncedBadge = {"Synced", "bg-emerald-50 text-emerald-700 border-emerald-100"};

struct ReportStyle {
  std::string_view value;
  std::string_view label;
};
// The value is what gets written into the record's report style, and the label is only what the
// user reads. Changing a value therefore changes what new edits store, while rows stored earlier
// keep the old text.
constexpr ReportStyle kReportStyles[] = {{"detailed", "Detailed"}, {"concise", "Concise"}, {"narrative", "Narrative"}};

using Edit = std::function<void(SupervisorRecord&, const std::string&)>;

// Writes a copy of the draft with one field changed, on the given event.
ui::ListenerArg edits(ui::EventType type, Draft draft, Edit edit) {
  // The listener owns its copy of the signal handle and of the edit function, as it runs long
  // after this call has returned.
  return ui::on(type, [draft, edit = std::move(edit)](ui::Event& e) {
    // The event may arrive after the selection was cleared; in that case there is no record to
    // copy and the event is dropped.
    if (!draft.peek()) return;
    // Starting from the draft of this moment keeps edits made through other controls since the
    // last render; only the field touched by the edit function changes.
    SupervisorRecord copy = *draft.peek();
    edit(copy, e.value);
    draft.set(std::move(copy));
  });
}

// The wide right padding makes room for the icon that with_icon lays over the control. It is
// 2.5rem, while the icon needs 0.75rem of offset plus 16px, so long option texts stop before it.
// The browser's own arrow is switched off because the icon takes its place.
constexpr const char* kControl =
    "w-full pl-4 pr-10 py-3 rounded-xl bg-slate-50 border border-slate-100 text-sm text-slate-800 outline-none "
    "appearance-none focus:ring-2 focus:ring-blue-100 focus:border-brand-blue";

// Takes the body by value and moves it into the tree, so a caller passes a temporary or gives its
// element away.
ui::Element column(std::string_view label_text, ui::Element body) {
  using namespace ui;
  return div(cls("flex flex-col gap-2 min-w-0"),
             span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(label_text)),
             std::move(body));
}

// The outer box is the positioning frame for the icon. The icon ignores pointer events, so a click
// on it reaches the select underneath and still opens the list.
ui::Element with_icon(ui::Element control, std::string_view icon, int px = 16) {
  using namespace ui;
  return div(cls("relative flex-1 min-w-0"), std::move(control),
             span(cls("absolute right-3 top-1/2 -translate-y-1/2 flex text-slate-400 pointer-events-none"),
                  material_icon(Str(icon), px)));
}

// Copies the views into strings, so the props own their text and don't depend on the caller's
// buffers.
ui::Element pill(std::string text, std::string_view tone, std::string_view id) {
  return ui::component(StatusPill, StatusPillProps{std::move(text), std::string(tone), std::string(id)});
}

}  // namespace

// The supervisor dialog uses this too, so both places offer the same styles in the same order. It
// returns fresh strings, independent of the table.
std::vector<Choice> report_style_choices() {
  std::vector<Choice> choices;
  for (const auto& st : kReportStyles) choices.push_back({std::string(st.value), std::string(st.label)});
  return choices;
}

// An unknown state is shown as "Synced", since whatever is not in the table gets the fallback. A
// new state that should look different needs its own row in kBadges: "error" finds the red badge,
// while a name without a row would show green.
SyncBadge sync_badge(std::string_view sync_state) {
  for (const auto& row : kBadges) {
    if (row.state == sync_state) return row.badge;
  }
  return kSyncedBadge;
}

// Reads the draft signal itself, so it follows each edit, while the badge state, status text and
// counts are worked out by the details view and handed in. The controls display the draft and
// write back into the same signal through edits, flip or the priority callback.
ui::Element SupervisorHeroCard(const SupervisorHeroCardProps& props) {
  using namespace ui;
  const Draft draft = props.draft;
  const auto& current = draft();
  // Everything below dereferences the record, so an empty selection has to leave here.
  if (!current) return fragment({});
  const SupervisorRecord& s = *current;
  const SyncBadge badge = sync_badge(props.sync_state);

  // The empty string stands for an absent model. The change handler of the select makes the
  // reverse step, so picking the default choice turns "" back into no value.
  const std::string model = s.model.value_or("");
  // An absent style is shown as "detailed" but not written: the draft changes only when the user
  // picks an option, so merely opening the card creates no draft.
  const std::string style = s.report_style.value_or("detailed");
  // Options carry text, so the id is turned into a string, and "0" stands for no agent. Agent 12
  // selects the option "12"; an absent id selects "None (Auto)".
  const std::string verifier = s.verification_agent_id ? std::to_string(*s.verification_agent_id) : "0";
  std::vector<Element> models = choice_options(model_choices(props.model_options(), "Default model"), model);
  std::vector<Element> styles = choice_options(report_style_choices(), style);
  // The "0" row must be present and use the same text as the fallback above, or a supervisor
  // without a verifier would match no option.
  std::vector<Choice> agent_choices{{"0", "None (Auto)"}};
  for (const auto& a : props.agent_options) agent_choices.push_back({std::to_string(a.id), a.name});
  std::vector<Element> agents = choice_options(agent_choices, verifier);

  // Builds the click handler for any bool field of the record, named by a member pointer, so both
  // switches share one path: copy the draft, invert the field, set the record.
  auto flip = [draft](bool SupervisorRecord::*flag) {
    return Callback<void()>([draft, flag] {
      if (!draft.peek()) return;
      SupervisorRecord copy = *draft.peek();
      // Inverts the value the draft has at the click, not the one shown at the last render, so two
      // quick clicks bring the flag back to where it was.
      copy.*flag = !(copy.*flag);
      draft.set(std::move(copy));
    });
  };

  // The inputs take their values from the draft and write to it on each input event, whereas the
  // selects write on change. The domain is only displayed here, as a pill, with no control to edit
  // it. The status line and the badge come from the same derived result.
  return div(
      cls("bg-white rounded-[2rem] p-8 shadow-soft border border-slate-100"), test_id("supervisor-hero"),
      div(cls("flex flex-wrap items-start justify-between gap-6"),
          div(cls("flex items-start gap-5 flex-1 min-w-[300px]"),
              div(cls("w-16 h-16 shrink-0 rounded-2xl bg-blue-50 border border-blue-100 text-brand-blue flex "
                      "items-center justify-center"),
                  material_icon("account_tree", 30)),
              div(cls("flex flex-col gap-1 flex-1 min-w-0"),
                  span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Supervisor Identity"),
                  input(type("text"), test_id("supervisor-hero-name"),
                        cls("w-full bg-transparent border-0 p-0 text-2xl font-black text-slate-900 outline-none"),
                        value(Str(s.name)),
                        edits(EventType::kInput, draft, [](SupervisorRecord& r, const std::string& v) { r.name = v; })),
                  input(type("text"), test_id("supervisor-hero-description"), placeholder("Add a description..."),
                        cls("w-full bg-transparent border-0 p-0 text-sm text-slate-500 outline-none"),
                        value(Str(s.description.value_or(""))),
                        edits(EventType::kInput, draft,
                              [](SupervisorRecord& r, const std::string& v) { r.description = v; })))),
          div(cls("flex flex-wrap items-center gap-2"),
              pill(std::string(badge.text), badge.tone, "supervisor-sync-badge"),
              pill("Domain: " + s.domain, "bg-slate-50 text-slate-600 border-slate-100", "supervisor-hero-domain"),
              pill("Agents: " + std::to_string(props.linked_agent_count), "bg-slate-50 text-slate-600 border-slate-100",
                   "supervisor-hero-agents"),
              pill("Tools: " + std::to_string(props.tool_count), "bg-slate-50 text-slate-600 border-slate-100",
                   "supervisor-hero-tools"))),
      div(cls("mt-6 rounded-2xl bg-slate-50 border border-slate-100 px-5 py-3"),
          div(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Workbench Status"),
          div(cls("text-sm font-semibold text-slate-700"), test_id("supervisor-hero-status"), Str(props.status_text))),
      div(cls("grid grid-cols-1 md:grid-cols-3 gap-5 mt-6"),
          column("Model Assignment",
                 with_icon(select(test_id("supervisor-hero-model"), cls(kControl), std::move(models), value(Str(model)),
                                  edits(EventType::kChange, draft,
                                        [](SupervisorRecord& r, const std::string& v) {
                                          // "Default model" leaves the model absent.
                                          r.model = v.empty() ? std::nullopt : std::optional<std::string>(v);
                                        })),
                           "unfold_more")),
          column("Report Style",
                 with_icon(select(test_id("supervisor-hero-report-style"), cls(kControl), std::move(styles),
                                  value(Str(style)),
                                  edits(EventType::kChange, draft,
                                        [](SupervisorRecord& r, const std::string& v) { r.report_style = v; })),
                           "description")),
          column(
              "Grounding & Priority",
              div(cls("flex items-center gap-2"),
                  with_icon(select(test_id("supervisor-hero-verifier"), cls(kControl), std::move(agents),
                                   value(Str(verifier)),
                                   edits(EventType::kChange, draft,
                                         [](SupervisorRecord& r, const std::string& v) {
                                           // Reverse step of the verifier string above: the
                                           // option's text is turned back into the form the record
                                           // stores.
                                           r.verification_agent_id = parse_agent_choice(v);
                                         })),
                            "verified_user", 14),
                  component(PriorityField,
                            PriorityFieldProps{"supervisor-hero-priority",
                                               "w-20 px-3 py-3 rounded-xl bg-slate-50 border border-slate-100 text-sm "
                                               "text-slate-800 outline-none focus:ring-2 focus:ring-blue-100",
                                               s.routing_priority, Callback<void(std::string)>([draft](std::string v) {
                                                 // Same guard as in edits. The priority has its own
                                                 // callback because PriorityField hands over a string
                                                 // and not an event.
                                                 if (!draft.peek()) return;
                                                 SupervisorRecord copy = *draft.peek();
                                                 // Text that does not read keeps the priority the draft had.
                                                 if (auto n = parse_signed_i32(v)) copy.routing_priority = *n;
                                                 // Runs whether or not the text could be read. When
                                                 // it could not, the copy equals the current draft,
                                                 // so nothing in the record changes; a readable "5"
                                                 // stores 5.
                                                 draft.set(std::move(copy));
                                               })})))),
      div(cls("grid grid-cols-1 md:grid-cols-2 gap-5 mt-6"),
          column(
              "Orchestration Switches",
              div(cls("grid grid-cols-2 gap-3"),
                  component(SwitchTile,
                            SwitchTileProps{"speed", "bg-brand-blue text-white", "Direct Pipeline", "Bypass synthesis",
                                            ToggleSwitchProps{s.bypass_synthesizer, "bg-brand-blue",
                                                              flip(&SupervisorRecord::bypass_synthesizer),
                                                              "supervisor-hero-bypass"}}),
                  // On while evidence is shown, i.e. while the stored flag is clear.
                  component(SwitchTile, SwitchTileProps{"visibility_off", "bg-indigo-500 text-white", "Show Evidence",
                                                        "Toggle data visualization",
                                                        ToggleSwitchProps{!s.hide_evidence, "bg-indigo-500",
                                                                          flip(&SupervisorRecord::hide_evidence),
                                                                          "supervisor-hero-evidence"}}))),
          column("Fast-Path Recognition",
                 div(cls("relative"),
                     span(cls("absolute left-3 top-1/2 -translate-y-1/2 flex text-slate-400 pointer-events-none"),
                          material_icon("auto_awesome", 16)),
                     input(type("text"), test_id("supervisor-hero-keywords"),
                           placeholder("Comma-separated keywords (e.g. video, edit, create)"),
                           cls("w-full pl-10 pr-4 py-3 rounded-xl bg-slate-50 border border-slate-100 text-sm "
                               "text-slate-800 outline-none focus:ring-2 focus:ring-blue-100"),
                           value(Str(s.fast_path_keywords.value_or(""))),
                           edits(EventType::kInput, draft,
                                 [](SupervisorRecord& r, const std::string& v) { r.fast_path_keywords = v; }))))));
}

}  // namespace kestrune::screens::supervisors
