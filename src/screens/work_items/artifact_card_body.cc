/*
 * Lays out the lower part of an artifact card: a preview for images, followed by one block chosen
 * by what the record holds. A file path wins over stored content, so a record with both shows the
 * path and its buttons only. Without a preview or either text, nothing is rendered.
 */
#include "screens/work_items/artifact_cards.h"

#include "screens/work_items/view_parts.h"
#include "ui/display_helpers.h"

namespace kestrune::screens::work_items {

ui::Element ArtifactCardBody(const ArtifactCardBodyProps& props) {
  using namespace ui;
  const auto& a = props.artifact;
  Element preview;
  if (a.kind == "image") preview = image_preview_block(props.preview.value(), a.label);
  Element rest;
  if (!blank(a.file_path)) {
    // The open handler captures its own copy of the path, since it runs after this function has
    // returned.
    const std::string path = *a.file_path;
    rest = div(cls("space-y-2"),
               p(cls("break-all font-mono text-[11px] text-slate-500"), test_id("artifact-path"), Str(path)),
               div(cls("flex flex-wrap gap-2"),
                   action_button({kSlateButton, "open_in_new", "Open", "artifact-open-path", false, true},
                                 [open = props.open_path, path](Event&) {
                                   if (open) open(path);
                                 }),
                   action_button({kSlateButton, "content_copy", "Copy Path", "artifact-copy-path", false, true},
                                 on_copy_text(path))));
  } else if (!blank(a.content)) {
    // The text is clamped to three lines on screen, but the button is given the full content.
    rest = div(cls("space-y-2"),
               p(cls("line-clamp-3 whitespace-pre-wrap break-words text-xs text-slate-600"),
                 test_id("artifact-content"), Str(*a.content)),
               action_button({kSlateButton, "content_copy", "Copy", "artifact-copy-content", false, true},
                             on_copy_text(*a.content)));
  }
  // Leaves out the wrapper too, so the card gets no empty spaced block.
  if (preview.empty() && rest.empty()) return Element();
  return div(cls("space-y-3"), test_id("artifact-card-body"), std::move(preview), std::move(rest));
}

}  // namespace kestrune::screens::work_items
