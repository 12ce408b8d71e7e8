/*
 * Reads single JSON values into C++ types and returns an Error describing the wrong value instead
 * of converting it. Each reader checks the type before its typed get, and the header's ready-made
 * fields are built on these readers.
 */
#include "engine/json_record.h"

#include <limits>

namespace kestrune::engine {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // A plain dump throws on invalid UTF-8; replacing the bad bytes keeps the error report
      // itself from failing.
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_json_type(const Json& v, std::string_view expected) {
  return Error("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

Result<std::string> read_json_text(const Json& v) {
  if (!v.is_string()) return invalid_json_type(v, "a string");
  return v.get<std::string>();
}

Result<std::optional<std::string>> read_json_optional_text(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return invalid_json_type(v, "a string");
  return std::optional<std::string>(v.get<std::string>());
}

// All or nothing: the first element that is not a string fails the whole list. An empty array
// gives an empty list.
Result<std::vector<std::string>> read_json_text_list(const Json& v) {
  if (!v.is_array()) return invalid_json_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return invalid_json_type(e, "a string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<int64_t> read_json_i64(const Json& v) {
  // The library's is_number_integer is also true for unsigned values, so these are excluded here
  // and range-checked below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    // 9223372036854775807 still fits; one more is reported as an invalid value.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    return Error("invalid value: integer `" + v.dump() + "`, expected i64");
  }
  return invalid_json_type(v, "i64");
}

}  // namespace kestrune::engine
