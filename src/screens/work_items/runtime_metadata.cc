/*
 * Converts a work item's runtime metadata to and from JSON text and derives artifact ids and time
 * texts from it. Reading goes through a strict parse and then one typed reader per field, where
 * null means "no value" and a wrong type is an error. The strict reader reports such errors, while
 * the helpers that take a whole work item turn them into empty results. Writing emits the five
 * fields under the names that the reader looks up.
 */
#include "screens/work_items/runtime_metadata.h"

#include "core/unicode_text.h"
#include "engine/structured_result.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

namespace kestrune::screens::work_items {
namespace {

using Json = nlohmann::ordered_json;

// The positions matter twice: they are the order of the array form, and read_field switches on
// them. Moving a name means changing that switch as well.
constexpr std::array<std::string_view, 5> kFieldOrder = {
    "latest_run_id", "latest_run_status", "latest_artifact_ids", "latest_response_excerpt", "last_executed_at",
};

// Two layers of result: an error means a wrong type, and an empty optional means the JSON held
// null. Fractional numbers are refused, even 1.0.
Result<std::optional<int64_t>> read_i64(const Json& v, std::string_view field) {
  if (v.is_null()) return std::optional<int64_t>();
  // The library counts unsigned values as integers too, so they are excluded here and
  // range-checked below: 9223372036854775807 is accepted, 9223372036854775808 is refused instead
  // of wrapping to a negative id.
  if (v.is_number_integer() && !v.is_number_unsigned()) return std::optional<int64_t>(v.get<int64_t>());
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return std::optional<int64_t>(static_cast<int64_t>(v.get<uint64_t>()));
  }
  return Error(fmt::format("invalid type for `{}`: expected i64", field));
}

Result<std::optional<std::string>> read_text(const Json& v, std::string_view field) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.get<std::string>());
  return Error(fmt::format("invalid type for `{}`: expected a string", field));
}

Result<std::optional<std::vector<int64_t>>> read_ids(const Json& v, std::string_view field) {
  if (v.is_null()) return std::optional<std::vector<int64_t>>();
  if (!v.is_array()) return Error(fmt::format("invalid type for `{}`: expected a sequence", field));
  std::vector<int64_t> ids;
  for (const auto& e : v) {
    auto id = read_i64(e, field);
    if (!id) return id.error();
    // Null may stand for the whole list but not for an element, so [1, null] is an error.
    if (!*id) return Error(fmt::format("invalid type for `{}`: expected i64", field));
    ids.push_back(**id);
  }
  return std::optional<std::vector<int64_t>>(std::move(ids));
}

Status read_field(WorkItemRuntimeMetadata& m, size_t index, const Json& v) {
  const std::string_view field = kFieldOrder[index];
  switch (index) {
    case 0: {
      auto r = read_i64(v, field);
      if (!r) return r.error();
      m.latest_run_id = *r;
      return {};
    }
    case 2: {
      auto r = read_ids(v, field);
      if (!r) return r.error();
      m.latest_artifact_ids = std::move(*r);
      return {};
    }
    // Takes the three text fields, at positions 1, 3 and 4.
    default: {
      auto r = read_text(v, field);
      if (!r) return r.error();
      auto& target = index == 1 ? m.latest_run_status : index == 3 ? m.latest_response_excerpt : m.last_executed_at;
      target = std::move(*r);
      return {};
    }
  }
}

// All or nothing: one bad element discards the whole list.
std::optional<std::vector<int64_t>> source_ids(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = engine::parse_json_strict(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  auto ids = read_ids(*parsed, "source_artifact_ids_json");
  if (!ids) return std::nullopt;
  // The inner optional is certain to hold a list, because read_ids leaves it empty only for null
  // and the array check above has ruled that out.
  return std::move(**ids);
}

}  // namespace

std::string write_work_item_runtime_metadata(std::optional<int64_t> latest_run_id,
                                             std::optional<std::string> latest_run_status,
                                             std::vector<int64_t> latest_artifact_ids, std::string response_text,
                                             std::string last_executed_at) {
  // This JSON type keeps insertion order, so the keys are written in the order of the assignments
  // below. Absent values are written as null rather than left out, so all five keys are present.
  Json o = Json::object();
  o["latest_run_id"] = latest_run_id ? Json(*latest_run_id) : Json(nullptr);
  o["latest_run_status"] = latest_run_status ? Json(std::move(*latest_run_status)) : Json(nullptr);
  o["latest_artifact_ids"] = Json(std::move(latest_artifact_ids));
  o["latest_response_excerpt"] = std::string(first_chars(response_text, kResponseExcerptChars));
  o["last_executed_at"] = std::move(last_executed_at);
  // Stored texts may hold invalid UTF-8: written as U+FFFD, never a failure.
  return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Accepts an object or a plain array of the five values. In an object, unknown keys are ignored
// and missing ones stay empty; an array must have exactly five entries, with null for a missing
// value. One field of the wrong type fails the whole read.
Result<WorkItemRuntimeMetadata> read_work_item_runtime_metadata_json(std::string_view text) {
  auto parsed = engine::parse_json_strict(text);
  if (!parsed) return parsed.error();
  WorkItemRuntimeMetadata m;
  if (parsed->is_array()) {
    if (parsed->size() != kFieldOrder.size()) return Error("invalid length: expected an array of 5 values");
    for (size_t i = 0; i < kFieldOrder.size(); ++i) {
      if (auto st = read_field(m, i, (*parsed)[i]); !st) return st.error();
    }
    return m;
  }
  if (!parsed->is_object()) return Error("invalid type: expected struct WorkItemRuntimeMetadata");
  for (const auto& [key, value] : parsed->items()) {
    for (size_t i = 0; i < kFieldOrder.size(); ++i) {
      if (key != kFieldOrder[i]) continue;
      if (auto st = read_field(m, i, value); !st) return st.error();
    }
  }
  return m;
}

// Missing and unreadable metadata give the same empty result, so callers cannot tell them apart.
WorkItemRuntimeMetadata work_item_runtime_metadata(const backend::WorkItemRecord& work_item) {
  if (!work_item.metadata_json) return {};
  auto m = read_work_item_runtime_metadata_json(*work_item.metadata_json);
  return m ? std::move(*m) : WorkItemRuntimeMetadata{};
}

// Source ids come first, then the latest run's ids that are not there yet: [4, 7] and [7, 9] give
// [4, 7, 9]. Repeats within the source list itself are kept.
std::vector<int64_t> work_item_artifact_ids(const backend::WorkItemRecord& work_item) {
  std::vector<int64_t> ids = source_ids(work_item.source_artifact_ids_json).value_or(std::vector<int64_t>{});
  const auto metadata = work_item_runtime_metadata(work_item);
  if (!metadata.latest_artifact_ids) return ids;
  for (int64_t id : *metadata.latest_artifact_ids) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// The fraction takes the shortest of none, three, six or nine digits that loses nothing: 500000000
// nanoseconds give ".500", 1500000 give ".001500" and 100 give ".000000100".
std::string metadata_time_text(const backend::DateTime& time) {
  std::string out = time.format("%Y-%m-%d %H:%M:%S");
  const int32_t nanos = time.nanos;
  if (nanos == 0) return out;
  if (nanos % 1000000 == 0) return out + fmt::format(".{:03}", nanos / 1000000);
  if (nanos % 1000 == 0) return out + fmt::format(".{:06}", nanos / 1000);
  return out + fmt::format(".{:09}", nanos);
}

std::string metadata_time_now() {
  backend::DateTime now = backend::DateTime::now();
  // For example, 123456789 becomes 123456700, which is still written with nine digits.
  now.nanos -= now.nanos % 100;  // the stored times count in tenths of a microsecond
  return metadata_time_text(now);
}

// Does nothing unless the opened work item is the one that changed, so a run that finishes late
// cannot overwrite another item opened meanwhile.
void refresh_selected_work_item(const ui::Signal<std::optional<backend::WorkItemRecord>>& workspace_work_item,
                                int64_t id, std::string status, std::string metadata_json) {
  const auto& opened = workspace_work_item.peek();
  if (!opened || opened->id != id) return;
  // The peeked record is read-only, so the change is made on a copy and published with set();
  // fields other than status and metadata keep their opened values.
  backend::WorkItemRecord updated = *opened;
  updated.status = std::move(status);
  updated.metadata_json = std::move(metadata_json);
  workspace_work_item.set(std::move(updated));
}

}  // namespace kestrune::screens::work_items
