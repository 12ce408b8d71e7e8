// The header card of the planner details: identity fields edited in place
// (each input rewrites the page's selected planner), the sync badge and dot,
// and three tiles that summarise the strategy texts.
#include "screens/planners/planners.h"

#include "screens/workshop_parts/parts.h"
#include "ui/display_helpers.h"

#include <functional>
#include <utility>

namespace kestrune::screens::planners {
namespace {

// Pairs a sync state with its colours; planner_sync_tone searches these rows by exact text.
struct SyncToneRow {
  std::string_view state;
  PlannerTone tone;
};
// Lists the states that differ from the normal look. "synced" has no row on purpose of the lookup:
// it falls through to kSyncedTone.
constexpr SyncToneRow kSyncTones[] = {
    {"saving", {"bg-blue-50 text-brand-blue border-blue-200", "bg-blue-500 shadow-blue-200 animate-pulse"}},
    {"draft", {"bg-amber-50 text-amber-600 border-amber-200", "bg-amber-500 shadow-amber-200"}},
    {"error", {"bg-red-50 text-red-600 border-red-200", "bg-red-500 shadow-red-200"}},
};
// Also the colours for any state without a row, so a new state appears green until it gets a row
// above.
constexpr PlannerTone kSyncedTone = {"bg-emerald-50 text-emerald-600 border-emerald-200",
                                     "bg-emerald-500 shadow-emerald-200"};

// Owned strings, because the token and branch counts are converted to temporary text when the
// tiles are built.
struct PlannerSignalTileProps {
  std::string label, value, caption, icon;
  bool operator==(const PlannerSignalTileProps&) const = default;
};
// Shows ready-made text; the choice between "Hybrid" and "Prompt" is made by the hero card.
ui::Element PlannerSignalTile(const PlannerSignalTileProps& props) {
  using namespace ui;
  return div(cls("bg-slate-50 rounded-2xl p-4"), test_id("planner-signal-tile"),
             div(cls("flex items-center justify-between mb-2"),
                 span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(props.label)),
                 material_icon(Str(props.icon), 15, "text-brand-blue")),
             div(cls("text-2xl font-black text-slate-900"), test_id("planner-signal-value"), Str(props.value)),
             div(cls("text-xs text-slate-400"), Str(props.caption)));
}

using Edit = std::function<void(PlannerRecord&, std::string)>;

// Read-copy-write of one field of the selected planner.
ui::ListenerArg edits(ui::EventType type, ui::Signal<std::optional<PlannerRecord>> selected, Edit edit) {
  // Each event starts from the selection as it is now, not as it was when the input was drawn.
  // Typing a name and then a domain therefore keeps both changes. The edit is applied to a copy
  // and handed back through set, so the signal receives one complete new record.
  return ui::on(type, [selected, edit = std::move(edit)](ui::Event& e) {
    // An event that arrives after the selection was cleared is dropped; otherwise the dereference
    // below would have no record.
    if (!selected.peek()) return;
    PlannerRecord copy = *selected.peek();
    edit(copy, e.value);
    selected.set(std::move(copy));
  });
}

// Shared by the inputs and the select. "peer" lets the icon react to this control's focus, the
// wide right padding keeps text from running under the icon, and "appearance-none" removes the
// select's native arrow so that the icon takes its place.
constexpr const char* kFieldControl =
    "peer w-full pl-4 pr-10 py-3 rounded-xl bg-slate-50 border border-slate-100 text-sm text-slate-800 outline-none "
    "focus:ring-2 focus:ring-blue-100 focus:border-brand-blue appearance-none";
// The icon lies on top of the control, so it ignores the pointer: a click on it reaches the input
// or select underneath.
constexpr const char* kFieldIcon =
    "absolute right-3 top-1/2 -translate-y-1/2 flex text-slate-400 peer-focus:text-brand-blue pointer-events-none";

// The control has to come before the icon in the same parent, because the peer-focus style works
// on later siblings. The relative box is what the icon's absolute position refers to.
ui::Element field(std::string_view label_text, ui::Element control, std::string_view icon, int icon_px) {
  using namespace ui;
  return div(cls("flex flex-col gap-2"),
             span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), Str(label_text)),
             div(cls("relative"), std::move(control), span(cls(kFieldIcon), material_icon(Str(icon), icon_px))));
}

}  // namespace

// The first row with exactly this text wins. "draft" gives amber, "error" red, while "synced", an
// empty text or an unknown state ends at the green fallback.
PlannerTone planner_sync_tone(std::string_view sync_state) {
  for (const auto& row : kSyncTones) {
    if (row.state == sync_state) return row.tone;
  }
  return kSyncedTone;
}

// Edits nothing locally: the inputs show the selected record and write back to the same signal,
// while the sync texts and the two counts come ready from PlannerDetails.
ui::Element PlannerHeroCard(const PlannerHeroCardProps& props) {
  using namespace ui;
  const auto selected = props.selected_planner;
  const auto& current = selected();
  // Draws nothing without a selection. The dereference that follows relies on this check.
  if (!current) return fragment({});
  const PlannerRecord& planner = *current;
  // One lookup colours both the badge and the dot, so the two cannot disagree.
  const PlannerTone tone = planner_sync_tone(props.sync_state);

  // An absent model is represented by the empty choice. The select's handler turns an empty value
  // back into an absent model, so showing and picking "Default model" are exact opposites; the two
  // sides must change together.
  std::vector<Element> model_options =
      choice_options(model_choices(props.available_models(), "Default model"), planner.model.value_or(""));

  std::vector<Element> tiles;
  // The counts describe the editors' live text. One decision line is enough for "Hybrid"; with 0
  // the mode reads "Prompt", even if the logic text has lines without a decision.
  const PlannerSignalTileProps tile_rows[] = {
      {"Strategy Tokens", std::to_string(props.strategy_tokens), "Instruction density", "notes"},
      {"Logic Blocks", std::to_string(props.logic_branches), "Code-driven branching", "schema"},
      {"Planning Mode", props.logic_branches > 0 ? "Hybrid" : "Prompt", "Strategy execution style", "auto_mode"},
  };
  for (const auto& row : tile_rows) tiles.push_back(component(PlannerSignalTile, row));

  // Text fields write on every input event, the select on change. Domain appears both as a chip
  // and as an input, fed by the same record, so the chip follows the typing. Clearing the
  // description or version stores an empty string, not an absent value, so the "1.0.0" fallback
  // covers a version that was never set rather than one that was emptied. An empty model is the
  // exception and becomes absent.
  return div(
      cls("bg-white rounded-[2rem] p-8 shadow-soft border border-slate-100 animate-in fade-in slide-in-from-bottom-2"),
      test_id("planner-hero"),
      div(cls("flex flex-wrap items-start justify-between gap-6"),
          div(cls("flex items-start gap-5"),
              div(cls("w-16 h-16 shrink-0 rounded-2xl bg-blue-50 border border-blue-100 flex items-center "
                      "justify-center transition-all hover:bg-brand-blue hover:shadow-lg"),
                  material_icon("architecture", 32, "text-brand-blue")),
              div(cls("flex flex-col gap-1 min-w-[300px]"),
                  div(cls("flex items-center gap-3"),
                      span(cls(Str("px-2.5 py-1 rounded-full text-[9px] font-black uppercase tracking-widest border " +
                                   std::string(tone.badge))),
                           test_id("planner-sync-badge"), Str(props.sync_state)),
                      span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Planner Identity")),
                  input(type("text"), test_id("planner-hero-name"), placeholder("Planner Name"),
                        cls("w-full bg-transparent border-0 p-0 text-2xl font-black text-slate-900 outline-none"),
                        value(Str(planner.name)),
                        edits(EventType::kInput, selected,
                              [](PlannerRecord& p, std::string v) { p.name = std::move(v); })),
                  textarea(
                      test_id("planner-hero-description"),
                      placeholder("Define the high-level orchestration strategy for this domain..."),
                      cls("w-full h-10 resize-none bg-transparent border-0 p-0 text-sm text-slate-500 outline-none"),
                      value(Str(planner.description.value_or(""))),
                      edits(EventType::kInput, selected,
                            [](PlannerRecord& p, std::string v) { p.description = std::move(v); })))),
          div(cls("flex flex-col items-end gap-3"),
              div(cls("flex items-center gap-2"),
                  span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"),
                       test_id("planner-hero-version"), Str(version_label(planner.version.value_or("1.0.0")))),
                  span(cls("px-2.5 py-1 rounded-lg bg-blue-50 text-brand-blue text-[10px] font-black uppercase "
                           "tracking-wider"),
                       Str(planner.domain))),
              div(cls("flex items-center gap-2"),
                  span(cls(Str("w-1.5 h-1.5 rounded-full shadow-sm " + std::string(tone.dot))),
                       test_id("planner-sync-dot")),
                  span(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"),
                       test_id("planner-hero-status"), Str(props.status_message))))),
      div(cls("grid grid-cols-1 md:grid-cols-3 gap-5 mt-8 pt-8 border-t border-slate-100"),
          field("Execution Domain",
                input(type("text"), test_id("planner-hero-domain"), placeholder("e.g. general, web, code"),
                      cls(kFieldControl), value(Str(planner.domain)),
                      edits(EventType::kInput, selected,
                            [](PlannerRecord& p, std::string v) { p.domain = std::move(v); })),
                "public", 16),
          field("Primary Intelligence",
                select(test_id("planner-hero-model"), cls(kFieldControl), std::move(model_options),
                       value(Str(planner.model.value_or(""))),
                       edits(EventType::kChange, selected,
                             [](PlannerRecord& p, std::string v) {
                               // "Default model" leaves the model absent.
                               p.model = v.empty() ? std::nullopt : std::optional<std::string>(std::move(v));
                             })),
                "unfold_more", 18),
          field("Version identifier",
                input(type("text"), test_id("planner-hero-version-input"), placeholder("1.0.0"), cls(kFieldControl),
                      value(Str(planner.version.value_or("1.0.0"))),
                      edits(EventType::kInput, selected,
                            [](PlannerRecord& p, std::string v) { p.version = std::move(v); })),
                "history", 16)),
      div(cls("grid grid-cols-1 md:grid-cols-3 gap-4 mt-6"), std::move(tiles)));
}

}  // namespace kestrune::screens::planners
