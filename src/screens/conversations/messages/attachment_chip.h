// A stored file of a message as a name chip: a click copies the file into the
// user's Downloads folder and the chip then shows it as saved. The export
// resolves the path first, so only files the program produced are copied.
#pragma once

#include "backend/conversations.h"
#include "ui/async.h"
#include "ui/element.h"

#include <optional>
#include <string>

namespace kestrune::screens::conversations {

struct AttachmentChipProps {
  backend::AttachmentRecord attachment;
  bool operator==(const AttachmentChipProps&) const = default;
};
ui::Element AttachmentChip(const AttachmentChipProps& props);

// Copies the file into Downloads (under `name` when given); on success sets
// `exported` (a failure changes nothing).
ui::Task<void> export_attachment_task(std::string path, std::optional<std::string> name, ui::Signal<bool> exported);

}  // namespace kestrune::screens::conversations
