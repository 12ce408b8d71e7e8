// The context lines that other parts of the program put in front of a query
// ("ARTIFACT_CONTEXT:" with "[[ARTIFACT_REF:{json}]]" lines, "WORK_ITEM_CONTEXT:"
// with "[[WORK_ITEM_REF:{json}]]" lines), split from the user's own text, and
// the context text the engine builds from them. A malformed reference line is
// dropped silently; everything else stays in the query.
#pragma once

#include "core/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

struct ArtifactReference {
  int64_t id = 0;
  std::string label;
  std::string kind;
  std::optional<std::string> domain;
  std::optional<std::string> file_path;
  std::optional<std::string> content_type;
  std::optional<std::string> content_excerpt;
  friend bool operator==(const ArtifactReference&, const ArtifactReference&) = default;
};

struct WorkItemReference {
  int64_t id = 0;
  std::string title;
  std::string status;
  std::string surface_kind;
  std::string prompt;
  std::optional<std::string> assigned_domain;
  std::optional<std::string> brief;
  friend bool operator==(const WorkItemReference&, const WorkItemReference&) = default;
};

Result<ArtifactReference> read_artifact_reference(std::string_view json_text);
Result<WorkItemReference> read_work_item_reference(std::string_view json_text);

struct QueryContext {
  std::string clean_query;
  std::vector<ArtifactReference> artifacts;
  std::vector<WorkItemReference> work_items;
};

QueryContext split_query_context(std::string_view query);

// "{memory}\n\n{artifacts block}\n\n{work-items block}".
std::string build_context_text(std::string_view memory_context, const std::vector<ArtifactReference>& artifacts,
                               const std::vector<WorkItemReference>& work_items);

// Questions about the latest screenshot ("where is the screenshot?", "show me
// the screen") are answered from the conversation's own attachments without a
// model; a query that does not mention a screenshot or the screen never is.
enum class ScreenshotIntent { Locate, Resend };
// True when one of the query's words is screen(s) or screenshot(s).
bool mentions_screenshot(std::string_view lower_query);
std::optional<ScreenshotIntent> screenshot_intent(std::string_view clean_query);

struct ShortcutAttachment {
  std::string file_path;
  std::string filename;
  std::string content_type;
};
struct ShortcutMessage {
  std::string role;
  std::vector<ShortcutAttachment> attachments;
};

// The answer text for the newest image attachment of an assistant message
// (messages oldest first, as loaded), or nothing when there is no usable one.
std::optional<std::string> screenshot_answer(ScreenshotIntent intent, const std::vector<ShortcutMessage>& messages);

}  // namespace kestrune::engine
