/*
 * Converts between JSON and ChartRequest, with error texts that name the offending value or field.
 * Text is checked for nesting depth, parsed, and handed to chart_request_from_value, which picks
 * the object or the array reader; both go through read_field, so type checks are the same for
 * either shape. kFields ties these paths together, since a position in it is the array position,
 * the read_field case and the index of the seen flag. Errors are returned as results, and the
 * parser's own exceptions are caught here.
 */
#include "tools/charts/chart_request.h"

#include "core/text.h"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace kestrune::tools {

namespace {

using Json = nlohmann::ordered_json;

// The order is part of the format: changing it means changing the cases of read_field and the
// meaning of array input.
constexpr std::array<std::string_view, 4> kFields = {"chart_type", "title", "labels", "data"};

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string reader_message(const std::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    // Only the first "] " ends the prefix; a message without one is returned whole.
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// How a value that has the wrong kind is named in a type error.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      // dump keeps the quotes and escapes, so the text "5" given as a data value reads: invalid
      // type: string "5", expected f64.
      return fmt::format("string {}", v.dump());
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::null:
      return "null";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const Json& v, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", unexpected(v), expected));
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::vector<std::string>> read_labels(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = read_string(item);
    // The first wrong item ends the reading, and no partial list is returned.
    if (!s) return s.error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<double>> read_data(const Json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<double> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // Integers and floating point numbers both pass and become double; numbers written as strings
    // do not.
    if (!item.is_number()) return invalid_type(item, "f64");
    out.push_back(item.get<double>());
  }
  return out;
}

// Reads member `index` of kFields into the request.
Status read_field(size_t index, const Json& v, ChartRequest& out) {
  switch (index) {
    case 0: {
      auto s = read_string(v);
      if (!s) return s.error();
      out.chart_type = std::move(*s);
      return ok();
    }
    case 1: {
      auto s = read_string(v);
      if (!s) return s.error();
      out.title = std::move(*s);
      return ok();
    }
    case 2: {
      auto l = read_labels(v);
      if (!l) return l.error();
      out.labels = std::move(*l);
      return ok();
    }
    // Index 3, "data"; callers pass only indexes below kFields.size().
    default: {
      auto d = read_data(v);
      if (!d) return d.error();
      out.data = std::move(*d);
      return ok();
    }
  }
}

std::optional<size_t> field_index(std::string_view key) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i] == key) return i;
  }
  return std::nullopt;
}

Result<ChartRequest> from_object(const Json& obj) {
  ChartRequest out;
  std::array<bool, 4> seen{};
  for (const auto& [key, value] : obj.items()) {
    auto index = field_index(key);
    if (!index) continue;  // other members are allowed and ignored
    if (auto st = read_field(*index, value, out); !st) return st.error();
    // Set only after a successful read, so a null member fails as a wrong type and not as a
    // missing field.
    seen[*index] = true;
  }
  // Reports the first gap in kFields order: an empty object gives "missing field `chart_type`".
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (!seen[i]) return Error(fmt::format("missing field `{}`", kFields[i]));
  }
  return out;
}

Result<ChartRequest> from_array(const Json& arr) {
  ChartRequest out;
  for (size_t i = 0; i < kFields.size(); ++i) {
    // Checked per position, so a wrong type earlier in the array is reported before the short
    // length. ["bar","T"] reads two fields and then fails with "invalid length 2".
    if (i >= arr.size()) {
      return Error(fmt::format("invalid length {}, expected struct ChartRequest with 4 elements", i));
    }
    if (auto st = read_field(i, arr[i], out); !st) return st.error();
  }
  if (arr.size() > kFields.size()) {
    return Error(fmt::format("invalid length {}, expected fewer elements in array", arr.size()));
  }
  return out;
}

}  // namespace

Result<ChartRequest> chart_request_from_value(const Json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  return invalid_type(value, "struct ChartRequest");
}

Result<ChartRequest> deserialize_chart_request(std::string_view json_text) {
  // The parsed value keeps one entry per key, so a known member given twice
  // is caught while parsing, at the outermost object only.
  std::optional<std::string> duplicate;
  std::vector<std::string> top_keys;
  auto watch = [&](int depth, nlohmann::detail::parse_event_t event, Json& parsed) {
    // At depth 1 the key belongs to the outermost object; repeated keys in nested values or with
    // unknown names are not recorded.
    if (event == nlohmann::detail::parse_event_t::key && depth == 1 && !duplicate) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (field_index(key)) {
        for (const auto& k : top_keys) {
          if (k == key) duplicate = key;
        }
        top_keys.push_back(key);
      }
    }
    // True keeps the parsed element; the callback only observes.
    return true;
  };
  if (json_nesting_exceeds(json_text)) return Error("recursion limit exceeded");
  Json value;
  try {
    value = Json::parse(json_text.begin(), json_text.end(), watch);
  } catch (const Json::exception& e) {
    return Error(reader_message(e));
  }
  // Comes after parsing, so a syntax error wins over a duplicate, and a duplicate wins over a
  // wrong type or a missing field.
  if (duplicate && value.is_object()) return Error(fmt::format("duplicate field `{}`", *duplicate));
  return chart_request_from_value(value);
}

Result<ChartRequest> read_chart_request_lenient(std::string_view json_text) {
  if (auto first = deserialize_chart_request(json_text)) return first;
  if (json_nesting_exceeds(json_text)) return Error("recursion limit exceeded");
  Json value;
  try {
    // Parsed without the duplicate watch, so a repeated member passes here and its last value
    // counts: titles "a" then "b" give "b".
    value = Json::parse(json_text.begin(), json_text.end());
  } catch (const Json::exception& e) {
    return Error(reader_message(e));
  }
  return chart_request_from_value(value);
}

Result<std::string> serialize_chart_request(const ChartRequest& request) {
  Json out = Json::object();
  out["chart_type"] = request.chart_type;
  out["title"] = request.title;
  out["labels"] = request.labels;
  out["data"] = Json::array();
  // Values are stored as doubles, so an input of 5 is written as 5.0.
  for (double d : request.data) out["data"].push_back(d);  // NaN and infinities dump as null
  try {
    // dump throws on text that is not valid UTF-8; the catch turns that into an error result.
    return out.dump();
  } catch (const Json::exception& e) {
    return Error(reader_message(e));
  }
}

}  // namespace kestrune::tools
