/*
 * Unwraps one level of "input" and no more, so an "input" inside the unwrapped value stays.
 */
#include "engine/tools/tool_args.h"

#include <nlohmann/json.hpp>

namespace kestrune::tools {

using nlohmann::ordered_json;

ordered_json normalize_tool_args(const ordered_json& args) {
  if (!args.is_object()) return args;
  auto it = args.find("input");
  if (it == args.end()) return args;
  const ordered_json& input = *it;
  if (input.is_object()) return input;
  if (input.is_string()) {
    const auto& text = input.get_ref<const std::string&>();
    ordered_json parsed = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    // The value need not be an object: the text "5" gives the number 5, so readers must test
    // is_object() first.
    if (!parsed.is_discarded()) return parsed;
    return ordered_json{{"input", text}};
  }
  return ordered_json{{"input", input.dump()}};
}

}  // namespace kestrune::tools
