/*
 * Appends the chosen artifacts and the active work item to the user's text as JSON markers. Each
 * record becomes an ordered JSON object, dumped without line breaks and wrapped in a marker; the
 * markers are gathered into blocks, artifacts first. The JSON type keeps insertion order, so the
 * order of the assignments is the order of the keys in the output.
 */
#include "screens/workspace/context_message.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <nlohmann/json.hpp>

namespace kestrune::screens {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kExcerptWords = 48;

// An absent value is written as null, so its key is still there.
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Words are rejoined with single blanks, so line feeds and indentation vanish. A text of 60 words
// keeps its first 48, with nothing to mark the cut.
std::string content_excerpt(const std::string& content) {
  auto words = split_white_space(content);
  if (words.size() > kExcerptWords) words.resize(kExcerptWords);
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

// Invalid UTF-8 in a stored text is written as U+FFFD rather than failing.
std::string compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::optional<std::string> artifact_reference_line(const backend::ArtifactRecord& a) {
  Json ref = Json::object();
  ref["id"] = a.id;
  ref["label"] = a.label;
  ref["kind"] = a.kind;
  ref["domain"] = optional_text(a.domain);
  ref["file_path"] = optional_text(a.file_path);
  ref["content_type"] = optional_text(a.content_type);
  // Absent content gives null, while content that is empty or all white space gives "".
  ref["content_excerpt"] = a.content ? Json(content_excerpt(*a.content)) : Json(nullptr);
  return "[[ARTIFACT_REF:" + compact(ref) + "]]";
}

std::string build_context_message(std::string_view text, const std::vector<backend::ArtifactRecord>& artifacts,
                                  const std::optional<backend::WorkItemRecord>& work_item) {
  std::vector<std::string> blocks;
  std::vector<std::string> lines;
  for (const auto& a : artifacts) {
    if (auto line = artifact_reference_line(a)) lines.push_back(std::move(*line));
  }
  if (!lines.empty()) blocks.push_back("ARTIFACT_CONTEXT:\n" + join(lines, "\n"));
  if (work_item) {
    Json ref = Json::object();
    ref["id"] = work_item->id;
    ref["title"] = work_item->title;
    ref["brief"] = optional_text(work_item->brief);
    ref["status"] = work_item->status;
    ref["surface_kind"] = work_item->surface_kind;
    ref["assigned_domain"] = optional_text(work_item->assigned_domain);
    ref["prompt"] = work_item->prompt;
    blocks.push_back("WORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:" + compact(ref) + "]]");
  }
  // Leaves before the trim, so a message without context keeps its outer white space.
  if (blocks.empty()) return std::string(text);
  return trim_unicode(text) + "\n\n" + join(blocks, "\n\n");
}

}  // namespace kestrune::screens
