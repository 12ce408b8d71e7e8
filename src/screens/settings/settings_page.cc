/*
 * Builds the settings page from three independent loads: the stored settings, the installed models
 * and the runtime health report. On each render their current values go through the helpers that
 * derive shown values and readiness, and the results fill the command center, health cards, model
 * selects and limit fields. Edits take the opposite path: a handler bound to one setting key
 * starts a save that is also given the settings resource. The limit table and two arrays in the
 * render function are matched by index, so their order must agree. The refresh button restarts all
 * three loads.
 */
#include "screens/settings/settings_page.h"

#include "backend/setting_keys.h"
#include "platform/python_env.h"
#include "screens/settings/health_card.h"
#include "screens/settings/operations.h"
#include "screens/settings/readiness.h"
#include "screens/settings/summary_tile.h"
#include "screens/status_parts/checklist_item.h"
#include "screens/status_parts/number_field.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/display_helpers.h"
#include "ui/hooks.h"

#include <fmt/format.h>

namespace kestrune::screens::settings {

namespace {

using namespace ui;

constexpr std::string_view kVersion = "0.1.4";

namespace setting = backend::setting;

// Describes one execution limit: the key ties it to storage, the bounds go to its number field,
// and the unit appears both beside the field and in the note about an unusable value.
struct LimitRow {
  std::string_view key;
  const char* test_id;
  const char* label;
  const char* description;
  NumberBounds bounds;
  const char* unit;
};
// The row order must match commits and limit_values in Settings(), which are read with the same
// index. A fourth row without a fourth entry in both would read past their ends, and swapped rows
// would save one limit under another's key.
const LimitRow kLimitRows[] = {
    {setting::kMaxIterations,
     "limit-max-iterations",
     "Maximum Tool Iterations",
     "Limit how many times an agent can call tools per step.",
     {1, 50, std::nullopt},
     "Turns"},
    {setting::kToolTimeoutMs,
     "limit-tool-timeout",
     "Tool Timeout",
     "Maximum runtime allowed for each tool invocation.",
     {1000, 300000, 1000},
     "ms"},
    {setting::kModelTimeoutMs,
     "limit-model-timeout",
     "Model Timeout",
     "Maximum time allowed for planner, supervisor, and synthesis model calls.",
     {1000, 600000, 1000},
     "ms"},
};

// Under a limit whose stored value the engine cannot use: the value it runs with.
Element default_in_force_note(const SettingsMap& stored, const LimitRow& row) {
  // Works on the stored text, not on the shown one. An empty map yields no default in force, so
  // the note stays away while no settings are there.
  const auto in_force = limit_default_in_force(stored, row.key);
  if (!in_force) return Element();
  // The row's test id gets a suffix to keep the note apart from its field, as in
  // "limit-tool-timeout-default". For a stored "abc" the sentence names the default followed by
  // the row's unit.
  return p(cls("mt-1 text-xs font-medium text-amber-700"), attr("role", "status"),
           test_id(Str(std::string(row.test_id) + "-default")),
           Str(fmt::format("The stored value cannot be used; the default ({} {}) applies.", *in_force, row.unit)));
}

constexpr const char* kCard = "rounded-3xl border border-slate-200 bg-white p-6 shadow-sm";
constexpr const char* kEyebrow = "text-[11px] font-bold uppercase tracking-widest text-blue-600";
constexpr const char* kSelect =
    "w-full rounded-xl border border-slate-200 bg-slate-50 px-3 py-2 text-sm text-slate-800 focus:border-blue-400 "
    "focus:outline-none";
constexpr const char* kNumber =
    "w-32 rounded-xl border border-slate-200 bg-slate-50 px-3 py-2 text-right font-mono text-sm text-slate-800 "
    "focus:border-blue-400 focus:outline-none";

// The badge classes are appended to a literal that ends in a space; without that space the first
// of them would fuse with "rounded-2xl" and neither class would apply.
Element section_heading(const char* icon, const char* badge, const char* title, const char* subtitle) {
  return div(cls("flex items-center gap-3"),
             div(cls(Str(std::string("flex h-10 w-10 items-center justify-center rounded-2xl ") + badge)),
                 material_icon(icon, 20)),
             div(h2(cls("text-lg font-bold text-slate-900"), title), p(cls("text-sm text-slate-500"), subtitle)));
}

// The shown model goes to the option builder as well as to value(), so the builder knows the
// current choice even when the installed list lacks it.
Element model_select(const char* test, const std::vector<std::string>& models, const std::string& shown,
                     std::function<void(Event&)> on_pick) {
  return select(cls(kSelect), test_id(test), model_options(models, shown), value(Str(shown)),
                on_change(std::move(on_pick)));
}

}  // namespace

Element Settings() {
  auto global = state::use_global_state();
  const state::GlobalState& shared = global.peek();
  const db::Database db = shared.database;
  // The address is taken of a reference the lookup returns, not of a copy. The loaders below keep
  // this pointer, so the lister has to outlive their tasks.
  backend::ModelLister* lister = &settings_model_lister(shared);

  // Three separate resources let the fields appear without waiting for the health probe. The
  // closures capture db and the lister by value, because shared is a reference that belongs to
  // this render.
  auto settings = use_resource([db] { return load_all_settings(db); });
  auto models = use_resource([lister] { return load_settings_models(lister); });
  auto health = use_resource([db, lister] { return load_runtime_health(db, lister); });

  // A factory in two steps: the outer call fixes the key and the inner one receives the committed
  // text. The key is held as a view, so its characters must outlive the handler. The database is
  // looked up when the save happens, not when the handler is made.
  auto save = [global, settings](std::string_view key) {
    return [global, settings, key](std::string text) {
      spawn_setting_save(global.peek().database, key, std::move(text), settings);
    };
  };
  auto commit_iterations = use_callback<void(std::string)>(save(setting::kMaxIterations));
  auto commit_tool_timeout = use_callback<void(std::string)>(save(setting::kToolTimeoutMs));
  auto commit_model_timeout = use_callback<void(std::string)>(save(setting::kModelTimeoutMs));
  // Same order as kLimitRows: iterations, tool timeout, model timeout.
  const Callback<void(std::string)> commits[] = {commit_iterations, commit_tool_timeout, commit_model_timeout};

  // Restarts the settings and the model list along with the probe; otherwise a fresh report could
  // stand beside older selections and an older list of models.
  auto on_refresh_runtime_health = [settings, models, health] {
    settings.restart();
    models.restart();
    health.restart();
  };

  // Empty results are valid input for everything below: shown_settings fills in defaults, the
  // limit notes stay off, and the page can be drawn before the loads finish.
  const SettingsMap& stored = settings.value_or_empty();
  const std::vector<std::string>& model_names = models.value_or_empty();
  // Stays empty until the probe has delivered, so both places that dereference it test it first.
  const auto& report = health.value();
  const ShownSettings shown = shown_settings(stored, model_names);
  const Readiness readiness = runtime_readiness(report);
  // Asked from the platform directly instead of being taken from the report, so the diagnostics
  // panel can show the folder while the probe is still running.
  const std::string runtime_folder = platform::runtime_dir_path().string();

  // Runtime command center.
  std::vector<Element> checklist;
  if (!report) {
    checklist.push_back(
        p(cls("text-sm text-slate-500"), test_id("checklist-waiting"), "Waiting for runtime checks to finish..."));
  } else {
    // The loop keeps the returned vector alive until it ends, so each row can be moved out of it
    // instead of copied.
    for (auto& row : checklist_rows(*report)) checklist.push_back(component(ChecklistItem, std::move(row)));
  }
  // The tiles show the values derived from the settings, not the model names in the report, so
  // they are filled before the probe ends. The fixed "/5" has to equal the number of checks that
  // runtime_readiness adds up; while there is no report, the count reads "0/5".
  Element command_center =
      div(cls("grid gap-6 lg:grid-cols-[minmax(0,1fr)_300px]"),
          div(cls(kCard), test_id("command-center"),
              div(cls("flex items-start justify-between gap-4"),
                  div(p(cls(kEyebrow), "Runtime Command Center"),
                      h2(cls("mt-2 text-2xl font-black text-slate-900"),
                         "See if Kestrune is actually ready before you run anything."),
                      p(cls("mt-2 text-sm text-slate-600"), test_id("runtime-summary"), readiness.summary)),
                  div(cls("shrink-0 rounded-2xl border border-slate-200 bg-slate-50 px-4 py-3 text-center"),
                      p(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Checks Passing"),
                      p(cls("text-2xl font-black text-slate-900"), test_id("checks-passing"),
                        fmt::format("{}/5", readiness.checks)))),
              div(cls("mt-6 grid gap-3 md:grid-cols-3"),
                  component(SummaryTile,
                            SummaryTileProps{"Runtime Model", shown.default_model,
                                             "Primary model for chat, planners, and supervisors", "smart_toy"}),
                  component(SummaryTile, SummaryTileProps{"Utility Model", shown.utility_model,
                                                          "Used for lighter naming and summary tasks", "auto_awesome"}),
                  component(SummaryTile, SummaryTileProps{"Next Step", readiness.next_step,
                                                          "Most important fix before relying on the system", "flag"}))),
          div(cls(kCard), test_id("first-run-checklist"), p(cls(kEyebrow), "First-Run Checklist"),
              h3(cls("mt-2 text-lg font-bold text-slate-900"), "Before you trust a run"),
              div(cls("mt-4 flex flex-col gap-4"), std::move(checklist))));

  // Runtime health.
  Element health_body;
  // The same test as for the checklist, so both panels leave their waiting state in the same
  // render.
  if (!report) {
    health_body =
        div(cls("flex items-center gap-3 rounded-2xl border border-slate-200 bg-white p-6"), test_id("health-loading"),
            div(cls("h-5 w-5 animate-spin rounded-full border-2 border-slate-200 border-t-blue-500")),
            span(cls("text-sm text-slate-600"), "Checking local runtime health..."));
  } else {
    std::vector<Element> first_grid, second_grid;
    auto cards = health_cards(*report);
    // Indexes 0 to 4 go to the first grid and the rest to the second: of the seven cards, Utility
    // Model and Runtime Directory land below. Five cards in two columns leave a gap, so the second
    // grid starts on a fresh row. Inserting a card earlier in health_cards would push protoc into
    // the second grid. The cards are moved from here and must not be read afterwards.
    for (std::size_t i = 0; i < cards.size(); ++i)
      (i < 5 ? first_grid : second_grid).push_back(component(HealthCard, std::move(cards[i])));
    health_body = div(cls("flex flex-col gap-4"), div(cls("grid gap-4 md:grid-cols-2"), std::move(first_grid)),
                      div(cls("grid gap-4 md:grid-cols-2"), std::move(second_grid)));
  }

  // Execution limits.
  std::vector<Element> limit_rows;
  // Pointers into shown, in the order of kLimitRows. They stay valid because shown is a local that
  // lives until the render returns.
  const std::string* limit_values[] = {&shown.max_iterations, &shown.tool_timeout_ms, &shown.model_timeout_ms};
  // The table sets the loop's length; commits and limit_values are trusted to be just as long, and
  // nothing checks it.
  for (std::size_t i = 0; i < std::size(kLimitRows); ++i) {
    const auto& row = kLimitRows[i];
    // The field receives the stored text even when the engine does not use it. With "abc" stored,
    // the field is given "abc" and the note under the description names the default that applies,
    // so the user can see both and correct the entry.
    limit_rows.push_back(
        div(cls("flex items-start justify-between gap-4 border-t border-slate-100 pt-4 first:border-0 first:pt-0"),
            div(cls("min-w-0"), p(cls("text-sm font-semibold text-slate-800"), row.label),
                p(cls("text-xs text-slate-500"), row.description), default_in_force_note(stored, row)),
            div(cls("flex shrink-0 items-start gap-2"),
                component(NumberField,
                          NumberFieldProps{row.test_id, *limit_values[i], row.bounds, kNumber, commits[i], true}),
                span(cls("pt-2 text-xs font-semibold text-slate-500"), row.unit))));
  }

  // The counterpart of save for the selects: the text comes from the change event, so a choice is
  // saved at once. It is copied because the event is only borrowed. As with save, the key is a
  // view and the database is looked up at the time of the change.
  auto pick = [global, settings](std::string_view key) {
    return [global, settings, key](Event& e) { spawn_setting_save(global.peek().database, key, e.value, settings); };
  };

  // The parts built above are moved into the tree, so command_center, health_body and limit_rows
  // are used up here and can be placed only once. The selects take their value from shown, not
  // from a local copy of the choice, so what they display follows the settings resource. The
  // strict offline switch is a fixed picture: unchecked, disabled and without a handler, so it
  // neither reads nor writes a setting.
  return div(
      cls("flex-1 overflow-y-auto"), test_id("settings-screen"),
      div(cls("mx-auto flex max-w-6xl flex-col gap-8 p-8"),
          div(cls("flex items-start justify-between gap-4"),
              div(h1(cls("text-3xl font-black text-slate-900"), "Settings"),
                  p(cls("mt-1 text-sm text-slate-500"),
                    "Tailor your AI experience. Manage local models, agent constraints, and application preferences.")),
              button(cls("flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2 text-sm "
                         "font-semibold text-slate-700 shadow-sm hover:bg-slate-50"),
                     test_id("refresh-health"), on_click(on_refresh_runtime_health), material_icon("refresh", 18),
                     "Refresh Health")),
          std::move(command_center),
          section(cls("flex flex-col gap-4"), test_id("runtime-health"),
                  section_heading("monitor_heart", "bg-emerald-100 text-emerald-700", "Runtime Health",
                                  "Verify that Ollama, your selected model, and local dependencies are ready."),
                  std::move(health_body)),
          section(cls("flex flex-col gap-4"),
                  section_heading("psychology", "bg-blue-100 text-blue-700", "Intelligence Engine",
                                  "Configure models and execution limits."),
                  div(cls("grid gap-6 lg:grid-cols-2"),
                      div(cls(kCard), p(cls(kEyebrow), "Model Selection"),
                          h3(cls("mt-2 text-lg font-bold text-slate-900"), "Choose runtime and utility models"),
                          div(cls("mt-4 flex flex-col gap-4"),
                              div(p(cls("text-sm font-semibold text-slate-800"), "Default Runtime Model"),
                                  p(cls("mb-2 text-xs text-slate-500"),
                                    "Fallback model for chat, planners, supervisors, and new records when a saved "
                                    "model is unavailable."),
                                  model_select("default-model-select", model_names, shown.default_model,
                                               pick(setting::kDefaultChatModel))),
                              div(p(cls("text-sm font-semibold text-slate-800"), "Utility Model"),
                                  p(cls("mb-2 text-xs text-slate-500"), "Lightweight model for titles and summaries."),
                                  model_select("utility-model-select", model_names, shown.utility_model,
                                               pick(setting::kTitleGeneratorModel))))),
                      div(cls(kCard), p(cls(kEyebrow), "Execution Limits"),
                          h3(cls("mt-2 text-lg font-bold text-slate-900"), "Control runtime boundaries"),
                          div(cls("mt-4 flex flex-col gap-4"), std::move(limit_rows))))),
          section(
              cls("flex flex-col gap-4"),
              section_heading("shield", "bg-slate-200 text-slate-700", "System Integrity",
                              "Privacy settings and local environment control."),
              div(cls("grid gap-6 lg:grid-cols-2"),
                  div(cls(kCard), test_id("strict-offline"),
                      div(cls("flex items-start justify-between gap-4"),
                          div(p(cls("text-sm font-semibold text-slate-800"), "Strict Offline Mode"),
                              p(cls("text-xs text-slate-500"), "Force all processing to happen on your local machine."),
                              p(cls("mt-2 text-xs font-medium text-amber-700"),
                                "Not available: web tools go online when a plan uses them.")),
                          label(cls("relative inline-flex cursor-not-allowed items-center opacity-60"),
                                input(type("checkbox"), cls("peer sr-only"), test_id("strict-offline-toggle"),
                                      checked(false), disabled(true)),
                                div(cls("h-6 w-11 rounded-full bg-slate-200 after:absolute after:left-[2px] "
                                        "after:top-[2px] after:h-5 after:w-5 after:rounded-full after:bg-white "
                                        "after:content-['']"))))),
                  div(cls(kCard), p(cls("text-sm font-semibold text-slate-800"), "Runtime Diagnostics"),
                      p(cls("text-xs text-slate-500"),
                        "Current local runtime paths used for native tool execution and staging."),
                      div(cls("mt-4 flex flex-col gap-3"),
                          div(p(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"), "Core Runtime"),
                              p(cls("mt-1 rounded-lg bg-slate-900/5 px-3 py-2 font-mono text-xs text-slate-600"),
                                "Native C++ core: tools execute in-process")),
                          div(p(cls("text-[10px] font-bold uppercase tracking-widest text-slate-400"),
                                "Runtime Directory"),
                              p(cls("mt-1 break-all rounded-lg bg-slate-900/5 px-3 py-2 font-mono text-xs "
                                    "text-slate-600"),
                                test_id("runtime-directory"), runtime_folder)))))),
          footer(cls("pb-4 text-center text-xs text-slate-400"),
                 fmt::format("Kestrune v{} - Local runtime command center", kVersion))));
}

}  // namespace kestrune::screens::settings
