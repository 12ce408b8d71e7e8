// A small reader for JSON records given as an object (members by name, in any
// order, other names skipped unless a handler takes them) or as an array of the
// members in declared order. Error texts name the expected record the way the
// engine's records name themselves ("struct MessagePart").
#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

using Json = nlohmann::ordered_json;

// "string \"x\"", "integer `3`", "map", ... as the readers quote a wrong value.
std::string describe_json_value(const Json& v);
Error invalid_json_type(const Json& v, std::string_view expected);

Result<std::string> read_json_text(const Json& v);
Result<std::optional<std::string>> read_json_optional_text(const Json& v);
Result<std::vector<std::string>> read_json_text_list(const Json& v);
Result<int64_t> read_json_i64(const Json& v);

template <class T>
struct JsonField {
  std::string_view name;
  bool required;  // in the object form
  std::function<Status(T&, const Json&)> read;
};

// Ready-made fields that read one member into a member of the record.
template <class T>
JsonField<T> json_text_field(std::string_view name, std::string T::*member, bool required = true) {
  return {name, required, [member](T& r, const Json& v) -> Status {
            auto t = read_json_text(v);
            if (!t) return t.error();
            r.*member = std::move(*t);
            return ok();
          }};
}

// Text or null; null and a missing member both leave it absent.
template <class T>
JsonField<T> json_optional_text_field(std::string_view name, std::optional<std::string> T::*member) {
  return {name, false, [member](T& r, const Json& v) -> Status {
            auto t = read_json_optional_text(v);
            if (!t) return t.error();
            r.*member = std::move(*t);
            return ok();
          }};
}

template <class T>
JsonField<T> json_text_list_field(std::string_view name, std::vector<std::string> T::*member) {
  return {name, false, [member](T& r, const Json& v) -> Status {
            auto t = read_json_text_list(v);
            if (!t) return t.error();
            r.*member = std::move(*t);
            return ok();
          }};
}

template <class T>
JsonField<T> json_bool_field(std::string_view name, bool T::*member) {
  return {name, false, [member](T& r, const Json& v) -> Status {
            if (!v.is_boolean()) return invalid_json_type(v, "a boolean");
            r.*member = v.get<bool>();
            return ok();
          }};
}

template <class T>
JsonField<T> json_i64_field(std::string_view name, int64_t T::*member) {
  return {name, true, [member](T& r, const Json& v) -> Status {
            auto i = read_json_i64(v);
            if (!i) return i.error();
            r.*member = *i;
            return ok();
          }};
}

template <class T>
struct JsonRecordSpec {
  std::string_view record;  // "struct MessagePart"
  std::span<const JsonField<T>> fields;
  bool accept_array = true;
  size_t min_array = 0;                                            // leading elements an array must hold
  std::function<void(T&, const std::string&, const Json&)> other;  // members of other names
};

template <class T>
Result<T> read_json_record(const Json& v, const JsonRecordSpec<T>& spec, T record = {}) {
  const auto& fields = spec.fields;
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      size_t i = 0;
      while (i < fields.size() && fields[i].name != it.key()) ++i;
      if (i == fields.size()) {
        if (spec.other) spec.other(record, it.key(), it.value());
        continue;
      }
      if (auto st = fields[i].read(record, it.value()); !st) return st.error();
      seen[i] = true;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return Error("missing field `" + std::string(fields[i].name) + "`");
    }
    return record;
  }
  if (v.is_array() && spec.accept_array) {
    if (v.size() < spec.min_array || v.size() > fields.size()) {
      return Error("invalid length " + std::to_string(v.size()) + ", expected " + std::string(spec.record) + " with " +
                   std::to_string(fields.size()) + " elements");
    }
    for (size_t i = 0; i < v.size(); ++i) {
      if (auto st = fields[i].read(record, v[i]); !st) return st.error();
    }
    return record;
  }
  return invalid_json_type(v, spec.record);
}

}  // namespace kestrune::engine
