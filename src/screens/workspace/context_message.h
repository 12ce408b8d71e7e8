// The text handed to the engine (and stored as the user's message) when
// artifacts are chosen as context or a work item is active: the user's words,
// a blank line, then one "ARTIFACT_CONTEXT:" block with a marker line per
// artifact and one "WORK_ITEM_CONTEXT:" block. The engine parses the markers'
// JSON and the chat hides these lines, so the format is fixed to the byte.
#pragma once

#include "backend/work_items.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::screens {

// "[[ARTIFACT_REF:{json}]]", the JSON compact with keys in the reference's order.
std::optional<std::string> artifact_reference_line(const backend::ArtifactRecord& artifact);

// With no context the text comes back unchanged; otherwise it is trimmed
// (Unicode white space) and followed by "\n\n" and the blocks.
std::string build_context_message(std::string_view text, const std::vector<backend::ArtifactRecord>& artifacts,
                                  const std::optional<backend::WorkItemRecord>& work_item);

}  // namespace kestrune::screens
