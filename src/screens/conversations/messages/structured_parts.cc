/*
 * Draws the single parts of a structured reply and picks the view for parts of unknown kind. A
 * bare path becomes a record in attachment_for_path, and the record's content type then decides
 * whether FilePreview draws a picture above the chip. UnknownRenderer sends images and media down
 * that same path, text to the markdown view, and anything else to a sentence naming its type.
 */
#include "screens/conversations/messages/structured_parts.h"

#include "screens/conversations/messages/attachment_chip.h"
#include "screens/conversations/messages/markdown_text.h"
#include "screens/conversations/messages/search_block.h"
#include "screens/workspace/image_preview.h"
#include "ui/async.h"
#include "ui/hooks.h"

#include <utility>

namespace kestrune::screens::conversations {
namespace {

// The type is tested before the read, so a part whose data is an object, a number or null counts
// as empty text.
std::string json_text_or_empty(const engine::Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

// For "out/a.png" the last slash is at 3 and the name is "a.png"; a path without a slash is its
// own name.
backend::AttachmentRecord attachment_for_path(const std::string& path) {
  backend::AttachmentRecord r;
  const size_t slash = path.rfind('/');
  r.filename = slash == std::string::npos ? path : path.substr(slash + 1);
  r.file_path = path;
  if (path.ends_with(".png")) {
    r.content_type = "image/png";
  } else if (path.ends_with(".jpg")) {
    r.content_type = "image/jpeg";
  } else {
    r.content_type = "application/octet-stream";
  }
  return r;
}

ui::Element SourceCard(const SourceCardProps& props) {
  using namespace ui;
  return a(
      cls("block rounded-xl border border-slate-200 bg-white p-3 shadow-sm transition-all hover:border-blue-300 "
          "hover:shadow-md"),
      test_id("source-card"), web_link(props.entry.link), target("_blank"), rel("noopener noreferrer"),
      div(cls("text-[11px] font-bold text-blue-600"), test_id("source-name"), props.entry.source),
      div(cls("mt-1 line-clamp-2 text-xs text-slate-500"), test_id("source-description"), props.entry.description));
}

ui::Element FilePreview(const FilePreviewProps& props) {
  using namespace ui;
  const auto& att = props.attachment;
  const bool is_image = att.content_type.rfind("image/", 0) == 0;
  // The resource is requested for other files too, with an empty kind, so the hook runs on every
  // render. The lambda holds copies and does not depend on the props staying alive.
  auto preview = use_resource([is_image, path = att.file_path, mime = att.content_type] {
    return load_image_preview(is_image ? "image" : "", path.empty() ? std::nullopt : std::optional(path), mime);
  });
  Element picture;
  if (is_image) {
    // Both the resource's value and the optional inside it must be set before the picture is read;
    // until then the sentence stands in its place.
    if (preview.value() && *preview.value()) {
      picture = img(cls("max-h-48 rounded-lg border border-slate-200 bg-slate-50 object-contain"),
                    src(**preview.value()), alt(att.filename), test_id("file-preview-image"));
    } else {
      picture =
          div(cls("rounded-lg border border-dashed border-slate-300 px-3 py-4 text-center text-xs text-slate-400"),
              test_id("file-preview-unavailable"), "Image preview unavailable.");
    }
  }
  // For a file that is not an image, the picture is still the default element and the chip stands
  // alone.
  return div(cls("flex flex-col items-start gap-2"), test_id("file-preview"), std::move(picture),
             component(AttachmentChip, AttachmentChipProps{att}));
}

ui::Element UnknownRenderer(const UnknownRendererProps& props) {
  using namespace ui;
  const auto& type = props.part.type;
  if (type == "image" || type == "media") {
    backend::AttachmentRecord record = attachment_for_path(json_text_or_empty(props.part.data));
    // Overrides the type taken from the ending, so that FilePreview takes its image branch
    // whatever the path ends in.
    record.content_type = "image/png";
    return keyed(Str(record.file_path), component(FilePreview, FilePreviewProps{std::move(record)}));
  }
  if (type == "text") {
    return component(MarkdownText, MarkdownTextProps{json_text_or_empty(props.part.data), false});
  }
  return div(cls("rounded-lg bg-slate-100 px-3 py-2 text-xs italic text-slate-500"), test_id("unknown-part"),
             "Unsupported content type: " + type);
}

}  // namespace kestrune::screens::conversations
