// Tool arguments: every tool gets its call's arguments as one JSON value and
// reads it through these helpers. Objects keep their members in insertion
// order and are written as compact JSON. Every getter gives nothing when the
// arguments are not an object; none of them fails.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::tools {

using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 inside strings is replaced, never thrown.
std::string compact_json(const Json& value);

// Unwraps an `input` member: an object is taken as the arguments, a string is
// read as JSON when it is JSON, any other kind becomes {"input": "<its JSON>"}.
Json normalize_tool_args(const Json& args);

// The first key whose value is a string that is not blank, trimmed.
std::optional<std::string> arg_string(const Json& args, std::initializer_list<std::string_view> keys);

// The first key whose value is a JSON integer that fits a signed 64-bit
// integer, or a string holding one ("+"/"-" and digits once trimmed).
std::optional<int64_t> arg_i64(const Json& args, std::initializer_list<std::string_view> keys);

// The primary text of a call: `input` (its JSON text when not a string), else
// the first string among `query`, `url`, `app`, else the whole value's JSON text.
std::string request_text(const Json& args);

// A member's text as Python tools read it: a string bare,
// any other value as compact JSON.
std::string text_or_json(const Json& value);

}  // namespace kestrune::tools
