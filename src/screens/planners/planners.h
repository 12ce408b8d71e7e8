// The planners workshop: a grid of planner cards with a filter, a modal that
// creates or edits one, and a details view that edits one in place (hero card
// and the two strategy texts) until "Save & Deploy Planner" writes it. The
// page owns every signal; children write into them and call its handlers.
// Writes that succeed refresh the runtime registry; failures are shown.
#pragma once

#include "backend/supervisors_planners.h"
#include "state/global_state.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/reactive.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::planners {

using backend::PlannerRecord;
using PlannerList = ui::Resource<std::vector<PlannerRecord>>;

ui::Element PlannersWorkshop();

// The filter of the grid: name, domain or description contains the query
// (full Unicode lower-casing of both sides, the query as typed).
std::vector<PlannerRecord> filter_planners(const std::vector<PlannerRecord>& planners, std::string_view query);

struct PlannerGridProps {
  PlannerList planner_list;
  ui::Signal<std::optional<PlannerRecord>> selected_planner;
  ui::Signal<std::string> search_query;
  ui::Callback<void(PlannerRecord)> on_edit;
  ui::Callback<void(int64_t)> on_delete;
  bool operator==(const PlannerGridProps&) const = default;
};
ui::Element PlannerGrid(const PlannerGridProps& props);

struct PlannerCardProps {
  PlannerRecord planner;
  ui::Signal<std::optional<PlannerRecord>> selected_planner;
  ui::Callback<void(PlannerRecord)> on_edit;
  ui::Callback<void(int64_t)> on_delete;
  bool operator==(const PlannerCardProps&) const = default;
};
ui::Element PlannerCard(const PlannerCardProps& props);

struct PlannerModalProps {
  ui::Signal<bool> show;
  ui::Signal<std::optional<PlannerRecord>> editing_planner;
  ui::Signal<std::string> name;
  ui::Signal<std::string> description;
  ui::Signal<std::string> domain;
  ui::Signal<std::string> instructions;
  ui::Signal<std::string> code;
  ui::Callback<void()> on_submit;
  ui::Signal<bool> saving;             // the submit button waits for the running save
  ui::Signal<std::string> error_text;  // the last failed save, shown above the footer
  bool operator==(const PlannerModalProps&) const = default;
};
ui::Element PlannerModal(const PlannerModalProps& props);

struct PlannerDetailsProps {
  ui::Signal<std::optional<PlannerRecord>> selected_planner;
  PlannerList planner_list;
  bool operator==(const PlannerDetailsProps&) const = default;
};
ui::Element PlannerDetails(const PlannerDetailsProps& props);

struct PlannerHeroCardProps {
  std::string status_message;
  std::string sync_state;
  ui::Signal<std::optional<PlannerRecord>> selected_planner;
  ui::Signal<std::vector<std::string>> available_models;
  size_t strategy_tokens = 0;
  size_t logic_branches = 0;
  bool operator==(const PlannerHeroCardProps&) const = default;
};
ui::Element PlannerHeroCard(const PlannerHeroCardProps& props);

// The details view's measures of its two texts.
struct PlannerMeasures {
  size_t preamble_lines = 1;
  size_t logic_line_count = 0;
  size_t logic_lines = 1;
  size_t strategy_tokens = 0;
  size_t logic_branches = 0;
  std::string execution_profile;  // "deeper" from 31 lines of logic, else "lighter"
};
PlannerMeasures measure_planner_texts(std::string_view preamble, std::string_view logic);

// Badge and dot classes of a sync state ("saving", "draft", "error", else synced).
struct PlannerTone {
  std::string_view badge;
  std::string_view dot;
};
PlannerTone planner_sync_tone(std::string_view sync_state);

// ---- operations (operations.cc) ----------------------------------------------

// Inputs of one modal save, read when the task runs.
struct PlannerForm {
  ui::Signal<std::optional<PlannerRecord>> editing_planner;
  ui::Signal<std::string> form_name, form_description, form_domain, form_instructions, form_code;
  ui::Signal<bool> show_modal;
  ui::Signal<bool> saving;
  ui::Signal<std::string> error_text;
};
// Creates (strategy and logic included) or updates the planner. Success closes
// the modal and refreshes the registry; a failure keeps it open with the error.
// The list reloads either way.
ui::Task<void> save_planner_task(state::GlobalState global, PlannerForm form, PlannerList planner_list);
// A failure (an agent still holds the planner) goes to `notice` with its chain.
ui::Task<void> delete_planner_task(state::GlobalState global, int64_t id, PlannerList planner_list,
                                   ui::Signal<std::string> notice);
// Writes the copy; on success the selection takes the copy and the list reloads.
ui::Task<void> deploy_planner_task(state::GlobalState global, PlannerRecord copy,
                                   ui::Signal<std::string> status_message, ui::Signal<std::string> sync_state,
                                   ui::Signal<std::optional<PlannerRecord>> selected_planner, PlannerList planner_list);

}  // namespace kestrune::screens::planners
