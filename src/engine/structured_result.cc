/*
 * Turns JSON text into structured result records and back. Reading has two stages:
 * parse_json_strict makes a Json value from the text, then read_json_record fills a record through
 * a table of named fields, whose setters store the values. Tables for whole results call the part
 * readers for nested lists, so one bad part makes the outer read fail too. Writing uses no table:
 * records are copied into ordered Json key by key, so a new member of a written record needs a
 * table entry and a write statement.
 */
#include "engine/structured_result.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/json_record.h"

#include <unordered_set>

namespace kestrune::engine {

namespace {

template <class T>
using Fields = std::vector<JsonField<T>>;

// The setter collects parts in a local vector and assigns it only after the last one is read, so
// an error in part three leaves the record's list as it was instead of holding two parts. An empty
// array gives an empty list, while null is a type error.
template <class T, class P>
JsonField<T> part_list_field(std::string_view name, std::vector<P> T::*member, Result<P> (*read)(const Json&)) {
  return {name, false, [member, read](T& r, const Json& v) -> Status {
            if (!v.is_array()) return invalid_json_type(v, "a sequence");
            std::vector<P> parts;
            parts.reserve(v.size());
            for (const auto& e : v) {
              auto p = read(e);
              if (!p) return p.error();
              parts.push_back(std::move(*p));
            }
            r.*member = std::move(parts);
            return ok();
          }};
}

// Success has two forms here: null gives an empty optional and an array gives a filled one, so []
// stays distinct from null. Integers count as numbers, so [1, 2.5] becomes 1.0 and 2.5. A null or
// a string inside the array fails the whole read.
Result<std::optional<std::vector<double>>> read_numbers(const Json& v) {
  if (v.is_null()) return std::optional<std::vector<double>>();
  if (!v.is_array()) return invalid_json_type(v, "a sequence");
  std::vector<double> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_number()) return invalid_json_type(e, "f64");
    out.push_back(e.get<double>());
  }
  return std::optional<std::vector<double>>(std::move(out));
}

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept. Entry order matters for the array form: ["Hi", "assistant"] puts Hi in message and
// assistant in role.
const Fields<MessagePart>& message_fields() {
  static const Fields<MessagePart> f{json_text_field("message", &MessagePart::message),
                                     json_text_field("role", &MessagePart::role)};
  return f;
}

const Fields<SourcePart>& source_fields() {
  static const Fields<SourcePart> f{json_text_field("source", &SourcePart::source),
                                    json_text_field("link", &SourcePart::link),
                                    json_text_field("description", &SourcePart::description)};
  return f;
}

const Fields<ChartPart>& chart_fields() {
  static const Fields<ChartPart> f{
      json_text_field("chart_type", &ChartPart::chart_type),
      json_optional_text_field("value", &ChartPart::value),
      json_optional_text_field("title", &ChartPart::title),
      {"labels", false,
       [](ChartPart& r, const Json& v) -> Status {
         // Null is handled before the list reader so that it clears the optional; [] goes on and
         // stores a present but empty list.
         if (v.is_null()) {
           r.labels.reset();
           return ok();
         }
         auto t = read_json_text_list(v);
         if (!t) return t.error();
         r.labels = std::move(*t);
         return ok();
       }},
      {"data", false,
       [](ChartPart& r, const Json& v) -> Status {
         auto n = read_numbers(v);
         if (!n) return n.error();
         r.data = std::move(*n);
         return ok();
       }},
  };
  return f;
}

const Fields<UnknownPart>& unknown_fields() {
  static const Fields<UnknownPart> f{
      {"data", true,
       [](UnknownPart& r, const Json& v) -> Status {
         r.data = v;
         return ok();
       }},
      json_text_field("type", &UnknownPart::type),
  };
  return f;
}

const Fields<StructuredResponse>& response_fields() {
  static const Fields<StructuredResponse> f{
      json_text_field("status", &StructuredResponse::status, false),
      json_text_list_field("artifacts", &StructuredResponse::artifacts),
      part_list_field("messages", &StructuredResponse::messages, &message_part_from_value),
      part_list_field("sources", &StructuredResponse::sources, &source_part_from_value),
      json_text_list_field("attachments", &StructuredResponse::attachments),
      part_list_field("charts", &StructuredResponse::charts, &chart_part_from_value),
      part_list_field("unknown", &StructuredResponse::unknown, &unknown_part_from_value),
  };
  return f;
}

// There is no entry for extra, because names outside this table reach it through the callback in
// deserialize_supervisor_execution_result. Giving a name an entry here therefore moves it out of
// extra.
const Fields<SupervisorExecutionResult>& result_fields() {
  using R = SupervisorExecutionResult;
  static const Fields<R> f{
      json_text_field("status", &R::status),
      json_text_field("summary", &R::summary),
      part_list_field("messages", &R::messages, &message_part_from_value),
      json_text_list_field("evidence", &R::evidence),
      json_text_list_field("artifacts", &R::artifacts),
      part_list_field("charts", &R::charts, &chart_part_from_value),
      json_text_field("raw_response", &R::raw_response),
      json_optional_text_field("report_style", &R::report_style),
      json_optional_text_field("error", &R::error),
      json_bool_field("verified", &R::verified),
      json_bool_field("hide_evidence", &R::hide_evidence),
  };
  return f;
}

// Starting from Json::array() makes an empty list come out as []; a default Json would be written
// as null.
Json text_list_json(const std::vector<std::string>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

// All or nothing, like the list setter above: the first bad part's error is returned and the parts
// before it are dropped.
template <class P>
Result<std::vector<P>> parts_from_text(std::string_view text, Result<P> (*read)(const Json&)) {
  auto json = parse_json_strict(text);
  if (!json) return json.error();
  if (!json->is_array()) return invalid_json_type(*json, "a sequence");
  std::vector<P> out;
  for (const auto& e : *json) {
    auto p = read(e);
    if (!p) return p.error();
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

SupervisorExecutionResult make_stalled_step_result(std::string summary, std::string raw_response) {
  SupervisorExecutionResult r;
  r.status = "stalled";
  r.summary = std::move(summary);
  r.raw_response = std::move(raw_response);
  return r;
}

// Keys keep the order in which they are first assigned, so moving these statements changes the
// stored text. A bar chart with only data 1 and 2.5 becomes
// {"chart_type":"bar","value":null,"title":null,"labels":null,"data":[1.0,2.5]}.
Json chart_part_to_json(const ChartPart& part) {
  Json o = Json::object();
  o["chart_type"] = part.chart_type;
  o["value"] = part.value ? Json(*part.value) : Json(nullptr);
  o["title"] = part.title ? Json(*part.title) : Json(nullptr);
  o["labels"] = part.labels ? text_list_json(*part.labels) : Json(nullptr);
  if (part.data) {
    Json a = Json::array();
    for (double d : *part.data) a.push_back(d);  // non-finite values are written as null
    o["data"] = std::move(a);
  } else {
    o["data"] = nullptr;
  }
  return o;
}

std::string serialize_chart_part(const ChartPart& part) {
  return chart_part_to_json(part).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> serialize_structured_response(const StructuredResponse& response) {
  Json o = Json::object();
  o["status"] = response.status;
  o["artifacts"] = text_list_json(response.artifacts);
  Json messages = Json::array();
  // A braced list of pairs that each start with a string becomes a JSON object, not an array of
  // arrays.
  for (const auto& m : response.messages) messages.push_back(Json{{"message", m.message}, {"role", m.role}});
  o["messages"] = std::move(messages);
  Json sources = Json::array();
  for (const auto& s : response.sources) {
    sources.push_back(Json{{"source", s.source}, {"link", s.link}, {"description", s.description}});
  }
  o["sources"] = std::move(sources);
  o["attachments"] = text_list_json(response.attachments);
  Json charts = Json::array();
  for (const auto& c : response.charts) charts.push_back(chart_part_to_json(c));
  o["charts"] = std::move(charts);
  Json unknown = Json::array();
  for (const auto& u : response.unknown) unknown.push_back(Json{{"data", u.data}, {"type", u.type}});
  o["unknown"] = std::move(unknown);
  try {
    return o.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception& e) {
    return Error(e.what());
  }
}

// This reader and the three after it serve nested lists, through part_list_field, and top-level
// arrays, through parts_from_text, so a change to a part's rules reaches both.
Result<MessagePart> message_part_from_value(const Json& value) {
  return read_json_record<MessagePart>(value, {"struct MessagePart", message_fields(), true, 2, {}});
}

Result<SourcePart> source_part_from_value(const Json& value) {
  return read_json_record<SourcePart>(value, {"struct SourcePart", source_fields(), true, 3, {}});
}

Result<ChartPart> chart_part_from_value(const Json& value) {
  return read_json_record<ChartPart>(value, {"struct ChartPart", chart_fields(), true, 1, {}});
}

Result<UnknownPart> unknown_part_from_value(const Json& value) {
  return read_json_record<UnknownPart>(value, {"struct UnknownPart", unknown_fields(), true, 2, {}});
}

// The record is seeded before reading: its member initializer would say "completed", so status is
// cleared and a text without that member cannot come back claiming completion.
Result<StructuredResponse> deserialize_structured_response(std::string_view json_text) {
  auto json = parse_json_strict(json_text);
  if (!json) return json.error();
  StructuredResponse defaults;
  defaults.status.clear();  // the reader's default differs from a fresh engine response
  return read_json_record<StructuredResponse>(*json, {"struct StructuredResponse", response_fields(), true, 0, {}},
                                              std::move(defaults));
}

std::optional<std::string> structured_result_message_text(std::string_view text) {
  // Plain replies are the common case: skip the parser for them.
  const std::string_view head = trim_unicode_view(text);
  // An array passes as well as an object, because the record can also be given as its members in
  // order. Text such as "[note] call back" passes too, then fails in the parser and gives nothing.
  if (head.empty() || (head.front() != '{' && head.front() != '[')) return std::nullopt;
  auto response = deserialize_structured_response(text);
  if (!response) return std::nullopt;
  std::vector<std::string> words;
  for (const auto& part : response->messages) {
    // Trimming only decides whether a message counts; the stored text keeps its own spaces.
    // Messages "Hi", " " and "Bye" give "Hi", a blank line, then "Bye".
    if (!trim_unicode_view(part.message).empty()) words.push_back(part.message);
  }
  if (words.empty()) return std::nullopt;
  return join(words, "\n\n");
}

Result<SupervisorExecutionResult> deserialize_supervisor_execution_result(std::string_view json_text) {
  auto json = parse_json_strict(json_text);
  if (!json) return json.error();
  JsonRecordSpec<SupervisorExecutionResult> spec{
      "struct SupervisorExecutionResult", result_fields(), false, 0,
      [](SupervisorExecutionResult& r, const std::string& name, const Json& v) { r.extra[name] = v; }};
  return read_json_record<SupervisorExecutionResult>(*json, spec);
}

Result<std::vector<MessagePart>> deserialize_message_part(std::string_view json_text) {
  return parts_from_text<MessagePart>(json_text, &message_part_from_value);
}
Result<std::vector<SourcePart>> deserialize_source_part(std::string_view json_text) {
  return parts_from_text<SourcePart>(json_text, &source_part_from_value);
}
Result<std::vector<ChartPart>> deserialize_chart_part(std::string_view json_text) {
  return parts_from_text<ChartPart>(json_text, &chart_part_from_value);
}
Result<std::vector<UnknownPart>> deserialize_unknown_part(std::string_view json_text) {
  return parts_from_text<UnknownPart>(json_text, &unknown_part_from_value);
}

// The library's parser accepts a repeated name without complaint, so the callback keeps a stack
// with one set of names per open object. {"a":{"x":1},"b":{"x":2}} passes, as each x goes into its
// own set, while {"a":1,"a":2} fails and the error names a.
Result<Json> parse_json_strict(std::string_view json_text) {
  std::vector<std::unordered_set<std::string>> open_objects;
  std::optional<std::string> duplicate;
  Json::parser_callback_t track = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Only the first repeated name is recorded and parsing goes on, so a syntax error later in
        // the text is reported instead of the duplicate.
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  // This runs before the parse so that text nested too deeply is never built into a value, which
  // dump would have to walk recursively.
  if (json_nesting_exceeds(json_text)) return Error("recursion limit exceeded");
  Json json;
  try {
    json = Json::parse(json_text.begin(), json_text.end(), track);
  } catch (const Json::exception& e) {  // a syntax error, or a number too large (out_of_range)
    return Error(e.what());
  }
  if (duplicate) return Error("duplicate field `" + *duplicate + "`");
  return json;
}

}  // namespace kestrune::engine
