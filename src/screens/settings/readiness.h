// What the settings screen derives on every render: the values it shows from
// the stored settings (defaults only for absent keys) and, from one runtime
// health report, the summary line, the next step, the checks count, the
// checklist rows and the health cards. protoc is reported but never decides
// the summary or the next step: nothing in Kestrune runs it.
#pragma once

#include "backend/runtime_health.h"
#include "screens/settings/health_card.h"
#include "screens/status_parts/checklist_item.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::screens::settings {

struct ShownSettings {
  std::string default_model;
  std::string utility_model;
  std::string max_iterations;
  std::string tool_timeout_ms;
  std::string model_timeout_ms;
};
ShownSettings shown_settings(const std::map<std::string, std::string>& stored, const std::vector<std::string>& models);

// The default that a limit runs with because its stored text is no whole
// number above 0 (text, empty, negative, past 64 bits); none when the stored
// value is used or nothing is stored.
std::optional<std::string> limit_default_in_force(const std::map<std::string, std::string>& stored,
                                                  std::string_view key);

struct Readiness {
  std::string summary;
  std::string next_step;
  int checks = 0;  // of five
};
Readiness runtime_readiness(const std::optional<backend::RuntimeHealthReport>& report);

std::vector<ChecklistItemProps> checklist_rows(const backend::RuntimeHealthReport& report);
std::vector<HealthCardProps> health_cards(const backend::RuntimeHealthReport& report);

}  // namespace kestrune::screens::settings
