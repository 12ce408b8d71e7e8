// Free-text desktop intent: turns a desktop tool call, structured or a plain
// request ("click the Send button in discord"), into an action name, the
// action's target and the UI element selector. Pure functions; a missing
// value is simply absent.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

// One of the 23 actions of os_tool.
std::string infer_os_action(const nlohmann::ordered_json& args);

std::optional<std::string> action_target(const nlohmann::ordered_json& args, std::string_view action);

// {selector?, name?, automation_id?, class_name?, control_type?, app_hint?}
// in the order the fields are first set; possibly empty.
nlohmann::ordered_json build_element_selector(const nlohmann::ordered_json& args);

struct AppHint {
  std::string_view hint;
  std::vector<std::string_view> aliases;
};
std::optional<AppHint> app_hint_from_text(std::string_view text);

}  // namespace kestrune::tools
