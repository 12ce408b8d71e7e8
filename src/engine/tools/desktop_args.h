// Argument getters of the desktop tools: how a tool call's JSON value is read
// (after the runtime's normalize_tool_args). Pure.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools::desktop_args {

using Json = nlohmann::ordered_json;

// The first key holding a string that is not blank, trimmed.
std::optional<std::string> arg_string(const Json& args, std::initializer_list<std::string_view> keys);
// The first key holding a JSON integer or a text that is a signed 64-bit integer.
std::optional<int64_t> arg_i64(const Json& args, std::initializer_list<std::string_view> keys);
// The primary text of a call: "input", else "query", "url", "app", else the
// whole value as compact JSON.
std::string request_text(const Json& args);

// Compact JSON text that never throws on invalid UTF-8 inside strings.
std::string compact(const Json& value);

}  // namespace kestrune::tools::desktop_args
