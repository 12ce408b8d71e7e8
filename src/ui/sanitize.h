// The only makers of SanitizedHtml. Everything that reaches the page as markup
// (model output, web pages, tool output, chart SVG typed by a model) goes
// through the allowlist sanitizer here: known-harmless HTML and SVG elements
// and attributes are kept, script-bearing ones (script, style, foreignObject,
// animations, event attributes, javascript: and remote URLs) are removed,
// unknown elements are unwrapped to their text. Images must be data: URLs
// (no remote fetches from the local app); links must be http(s) and open
// outside the view.
#pragma once

#include "ui/sanitized_html.h"

#include <string>
#include <string_view>

namespace kestrune::ui {

// An HTML fragment (inline SVG allowed).
SanitizedHtml sanitize_html(std::string_view html);
// An SVG picture; anything outside the <svg> elements is dropped.
SanitizedHtml sanitize_svg(std::string_view svg);
// Markdown (GitHub flavour: tables, strikethrough, autolinks, task lists)
// rendered with raw HTML off, then sanitized.
SanitizedHtml render_markdown(std::string_view markdown);
// Plain text as markup that shows it literally.
std::string escape_html(std::string_view text);

}  // namespace kestrune::ui
