// UI automation over AT-SPI: element records, selector matching and the
// element search and actions of the desktop tools. AT-SPI roles are shown as
// the control-type names that selectors match ("ControlType.Button"), and the
// Invoke, SelectionItem, Toggle, ExpandCollapse, Value and focus patterns are
// carried out with AT-SPI actions, selections, states and editable text.
// Calls are serialised: the AT-SPI client library is single-threaded.
#pragma once

#include "core/error.h"
#include "platform/x11.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

using Json = nlohmann::ordered_json;

// {active_window, focused_element, elements (first 40 descendants), element_count}
// of the foreground window; nulls and empty lists when it is unknown.
Json accessibility_snapshot(const std::optional<WindowInfo>& active);

// The inspection object {action, selector, focused_element, search_scope,
// matches, match_count}, or the reason AT-SPI cannot be reached.
Result<Json> inspect_elements(const Json& selector, const std::optional<WindowInfo>& active);

// Finds the first element matching the selector and acts on it (action
// "invoke_element", "type_text" or "focus_element"). The error text is the
// failure as a script would throw it: "No active window UI Automation root
// available.", "UIA_BLOCKED:{...}" or "Matched UI Automation element could
// not be prepared for text input.".
Result<Json> act_on_element(const Json& selector, std::string_view action, std::string_view text,
                            const std::optional<WindowInfo>& active);

// PowerShell's -like against "*pattern*": case-insensitive, with * ? and [..]
// in the pattern acting as wildcards.
bool like_contains(std::string_view value, std::string_view pattern);

}  // namespace kestrune::platform
