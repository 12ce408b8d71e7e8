// Display formatting: the fixed text rules between agent text and what users
// and prompts see, and `render_response_markdown`, which turns an engine result
// into the `StructuredResponse` stored as the assistant message. All pure.
#pragma once

#include "engine/structured_result.h"

#include <string>
#include <string_view>

namespace kestrune::engine {

// Every http(s) URL becomes the literal "[Source]".
std::string linkify_sources(std::string_view text);
// Removes citation tags ([E3], optionally in parentheses, with the white space
// after them), chart markers and lines drawn only with box characters; halves
// double spaces; trims.
std::string clean_display_text(std::string_view text);
// "## Title" becomes "Title"; a line not starting with '#' comes back unchanged.
std::string strip_heading_marks(std::string_view line);

StructuredResponse render_response_markdown(const SupervisorExecutionResult& result);

}  // namespace kestrune::engine
