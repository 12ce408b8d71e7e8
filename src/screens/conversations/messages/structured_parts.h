// The parts of a structured reply that have views of their own: a cited
// source as a link card, a produced file with its preview, and a part of a
// kind the view does not know.
#pragma once

#include "backend/conversations.h"
#include "engine/structured_result.h"
#include "ui/element.h"

#include <string>
#include <string_view>

namespace kestrune::screens::conversations {

struct SourceCardProps {
  engine::SourcePart entry;
  bool operator==(const SourceCardProps&) const = default;
};
ui::Element SourceCard(const SourceCardProps& props);

// A file of a reply: an image preview for pictures (or "Image preview
// unavailable."), then its chip.
struct FilePreviewProps {
  backend::AttachmentRecord attachment;
  bool operator==(const FilePreviewProps&) const = default;
};
ui::Element FilePreview(const FilePreviewProps& props);

struct UnknownRendererProps {
  engine::UnknownPart part;
  bool operator==(const UnknownRendererProps&) const = default;
};
ui::Element UnknownRenderer(const UnknownRendererProps& props);

// The display record of a file path: its last "/" piece as the name and a
// content type by its (case-sensitive) ending.
backend::AttachmentRecord attachment_for_path(const std::string& path);

}  // namespace kestrune::screens::conversations
