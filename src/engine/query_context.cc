/*
 * Separates reference lines from the user's own words, turns reference records back into readable
 * text, and recognises questions about a stored screenshot. `split_query_context` walks the query
 * line by line and hands each marked line to `reference_in_line`, which cuts out the JSON for one
 * of the two record readers; `build_context_text` goes the other way. The screenshot functions
 * work apart from these: the intent found by `screenshot_intent` is an input of
 * `screenshot_answer`.
 */
#include "engine/query_context.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/json_record.h"
#include "engine/structured_result.h"

#include <fmt/format.h>

namespace kestrune::engine {

namespace {

template <class T>
Result<T> read_reference(std::string_view json_text, std::string_view record, const std::vector<JsonField<T>>& fields) {
  auto json = parse_json_strict(json_text);
  if (!json) return json.error();
  return read_json_record<T>(*json, {record, fields, true, fields.size(), {}});
}

// Appends " | name=value" for a value present and not blank.
void add_optional_part(std::vector<std::string>& parts, std::string_view name, const std::optional<std::string>& v) {
  if (v && !trim_unicode_view(*v).empty()) parts.push_back(fmt::format("{}={}", name, *v));
}

std::string reference_line(const std::vector<std::string>& parts) {
  std::string line = "- ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) line += " | ";
    line += parts[i];
  }
  return line;
}

// `read` gets only what lies between marker and closing brackets: `[[ARTIFACT_REF:{"id":7}]]` has
// 25 characters, so 25 - 15 - 2 leaves the 8 of `{"id":7}`. The length test keeps that unsigned
// subtraction from wrapping. A reader's error is reduced to nothing here.
template <class T>
std::optional<T> reference_in_line(std::string_view t, std::string_view marker, Result<T> (*read)(std::string_view)) {
  if (!t.starts_with(marker) || !t.ends_with("]]") || t.size() < marker.size() + 2) return std::nullopt;
  auto r = read(t.substr(marker.size(), t.size() - marker.size() - 2));
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

Result<ArtifactReference> read_artifact_reference(std::string_view json_text) {
  using A = ArtifactReference;
  // Built on the first call and reused by later ones. A member added to the struct is not read
  // until it has an entry here.
  static const std::vector<JsonField<A>> fields{
      json_i64_field("id", &A::id),
      json_text_field("label", &A::label),
      json_text_field("kind", &A::kind),
      json_optional_text_field("domain", &A::domain),
      json_optional_text_field("file_path", &A::file_path),
      json_optional_text_field("content_type", &A::content_type),
      json_optional_text_field("content_excerpt", &A::content_excerpt),
  };
  return read_reference<A>(json_text, "struct ArtifactReference", fields);
}

Result<WorkItemReference> read_work_item_reference(std::string_view json_text) {
  using W = WorkItemReference;
  static const std::vector<JsonField<W>> fields{
      json_i64_field("id", &W::id),
      json_text_field("title", &W::title),
      json_text_field("status", &W::status),
      json_text_field("surface_kind", &W::surface_kind),
      json_text_field("prompt", &W::prompt),
      json_optional_text_field("assigned_domain", &W::assigned_domain),
      json_optional_text_field("brief", &W::brief),
  };
  return read_reference<W>(json_text, "struct WorkItemReference", fields);
}

// Markers are tested on the trimmed line, so indented ones count, while kept lines go in as they
// were and only the ends of the joined text are trimmed. A heading, a reference line, a blank line
// and `where is it?` give the clean query `where is it?`.
QueryContext split_query_context(std::string_view query) {
  QueryContext out;
  std::string kept;
  bool first = true;
  for (auto line : text_lines(query)) {
    const std::string_view t = trim_unicode_view(line);
    if (t == "WORK_ITEM_CONTEXT:" || t == "ARTIFACT_CONTEXT:") continue;
    // 17 is the marker's 15 characters plus the two closing brackets; the 18 below belongs to a
    // marker one longer. Changing a marker means changing its number.
    if (t.starts_with("[[ARTIFACT_REF:") && t.ends_with("]]") && t.size() >= 17) {
      if (auto a = reference_in_line<ArtifactReference>(t, "[[ARTIFACT_REF:", &read_artifact_reference)) {
        out.artifacts.push_back(std::move(*a));
      }
      // Outside the inner `if`, so that a line with unreadable JSON does not fall through into the
      // clean query.
      continue;
    }
    if (t.starts_with("[[WORK_ITEM_REF:") && t.ends_with("]]") && t.size() >= 18) {
      if (auto w = reference_in_line<WorkItemReference>(t, "[[WORK_ITEM_REF:", &read_work_item_reference)) {
        out.work_items.push_back(std::move(*w));
      }
      continue;
    }
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  out.clean_query = trim_unicode(kept);
  return out;
}

// An empty list leaves its block empty, but both separators are still written: with nothing to
// show at all, the result is four newlines. An artifact with id 7 and no optional values reads `-
// Artifact #7 | label=Q3 | kind=pdf`.
std::string build_context_text(std::string_view memory_context, const std::vector<ArtifactReference>& artifacts,
                               const std::vector<WorkItemReference>& work_items) {
  std::string artifacts_block;
  if (!artifacts.empty()) {
    artifacts_block = "SELECTED ARTIFACTS:\n";
    for (size_t i = 0; i < artifacts.size(); ++i) {
      const auto& a = artifacts[i];
      std::vector<std::string> parts{fmt::format("Artifact #{}", a.id), "label=" + a.label, "kind=" + a.kind};
      add_optional_part(parts, "domain", a.domain);
      add_optional_part(parts, "path", a.file_path);
      add_optional_part(parts, "content_type", a.content_type);
      add_optional_part(parts, "excerpt", a.content_excerpt);
      if (i) artifacts_block += '\n';
      artifacts_block += reference_line(parts);
    }
  }
  std::string work_block;
  if (!work_items.empty()) {
    work_block = "ACTIVE WORK ITEMS:\n";
    for (size_t i = 0; i < work_items.size(); ++i) {
      const auto& w = work_items[i];
      std::vector<std::string> parts{fmt::format("WorkItem #{}", w.id), "title=" + w.title, "status=" + w.status,
                                     "surface=" + w.surface_kind, "prompt=" + w.prompt};
      add_optional_part(parts, "assigned_domain", w.assigned_domain);
      add_optional_part(parts, "brief", w.brief);
      if (i) work_block += '\n';
      work_block += reference_line(parts);
    }
  }
  return fmt::format("{}\n\n{}\n\n{}", memory_context, artifacts_block, work_block);
}

// Compares whole words, so `screening` does not count. The caller must lower the case first,
// because the words are compared as they stand.
bool mentions_screenshot(std::string_view lower_query) {
  constexpr std::string_view kWords[] = {"screen", "screens", "screenshot", "screenshots"};
  size_t pos = 0;
  while (pos < lower_query.size()) {
    const size_t start = pos;
    while (pos < lower_query.size()) {
      size_t next = pos;
      if (!is_word_char(next_code_point(lower_query, next))) break;
      pos = next;
    }
    const std::string_view word = lower_query.substr(start, pos - start);
    for (auto w : kWords) {
      if (word == w) return true;
    }
    // An empty word means `pos` stands on a separator; without this step the outer loop would
    // never advance.
    if (pos == start) next_code_point(lower_query, pos);
  }
  return false;
}

std::optional<ScreenshotIntent> screenshot_intent(std::string_view clean_query) {
  const std::string lower = unicode_lower(clean_query);
  // Only a question about a screenshot is answered from the stored ones.
  if (!mentions_screenshot(lower)) return std::nullopt;
  // Tested first, so `show me where the screenshot is` asks for the place, not the image. These
  // are substring tests, unlike the word test above.
  if (contains(lower, "where")) return ScreenshotIntent::Locate;
  if (contains(lower, "send") || contains(lower, "show")) return ScreenshotIntent::Resend;
  return std::nullopt;
}

std::optional<std::string> screenshot_answer(ScreenshotIntent intent, const std::vector<ShortcutMessage>& messages) {
  const ShortcutAttachment* image = nullptr;
  // Both loops run from the back, so the last image of the newest assistant message that has one
  // wins. The `break` leaves only the inner loop; `!image` ends the outer one.
  for (auto m = messages.rbegin(); m != messages.rend() && !image; ++m) {
    if (m->role != "assistant") continue;
    for (auto a = m->attachments.rbegin(); a != m->attachments.rend(); ++a) {
      if (a->content_type.starts_with("image/")) {
        image = &*a;
        break;
      }
    }
  }
  if (!image) return std::nullopt;
  const std::string path = trim_unicode(image->file_path);
  if (path.empty()) return std::nullopt;  // the newest image decides; older ones are not tried
  if (intent == ScreenshotIntent::Locate) {
    return fmt::format("The latest screenshot is saved here:\n\n{}\n\nFilename: {}", path, image->filename);
  }
  return fmt::format("Here is the latest screenshot.\n\n[[ATTACH_IMAGE:{}]]", path);
}

}  // namespace kestrune::engine
