/*
 * Reads values out of a tool call's JSON arguments without throwing on a wrong shape.
 * normalize_tool_args unwraps the arguments, and the getters then try their keys in the order
 * given, passing over values of the wrong kind. request_text and text_or_json turn a value back
 * into text.
 */
#include "tools/common/tool_args.h"

#include "core/text.h"
#include "core/unicode_text.h"

namespace kestrune::tools {

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string text_or_json(const Json& value) {
  return value.is_string() ? value.get<std::string>() : compact_json(value);
}

Json normalize_tool_args(const Json& args) {
  if (!args.is_object()) return args;
  auto it = args.find("input");
  if (it == args.end()) return args;
  const Json& input = *it;
  if (input.is_object()) return input;
  if (input.is_string()) {
    const auto& text = input.get_ref<const std::string&>();
    // Past the nesting limit the text stays text (see core/text.h).
    Json parsed = json_nesting_exceeds(text) ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
    // Any JSON kind is accepted: the string "5" becomes the number 5, on which the getters find
    // nothing. Text such as "hello" is kept under `input`.
    if (!parsed.is_discarded()) return parsed;
    return Json{{"input", input}};
  }
  return Json{{"input", compact_json(input)}};
}

namespace {

// The pointer leads into args and is valid only while args lives unchanged.
const Json* member(const Json& args, std::string_view key) {
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::optional<int64_t> parse_i64(std::string_view text) { return parse_i64_strict(trim_unicode_view(text)); }

}  // namespace

std::optional<std::string> arg_string(const Json& args, std::initializer_list<std::string_view> keys) {
  if (!args.is_object()) return std::nullopt;
  for (auto key : keys) {
    const Json* v = member(args, key);
    if (!v || !v->is_string()) continue;
    std::string_view trimmed = trim_unicode_view(v->get_ref<const std::string&>());
    // A blank string does not end the search: with {"a": " ", "b": " x "} and keys a, b the result
    // is "x".
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<int64_t> arg_i64(const Json& args, std::initializer_list<std::string_view> keys) {
  if (!args.is_object()) return std::nullopt;
  for (auto key : keys) {
    const Json* v = member(args, key);
    if (!v) continue;
    // This test comes first because is_number_integer is also true for unsigned values.
    // 9223372036854775808 is one above INT64_MAX, so it is passed over instead of turning
    // negative.
    if (v->is_number_unsigned()) {
      auto u = v->get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
      continue;
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_string()) {
      if (auto parsed = parse_i64(v->get_ref<const std::string&>())) return parsed;
    }
  }
  return std::nullopt;
}

std::string request_text(const Json& args) {
  if (args.is_object()) {
    // `input` wins whatever its kind: a null gives the text "null".
    if (const Json* input = member(args, "input")) return text_or_json(*input);
    for (auto key : {"query", "url", "app"}) {
      const Json* v = member(args, key);
      if (v && v->is_string()) return v->get<std::string>();
    }
  }
  return compact_json(args);
}

}  // namespace kestrune::tools
