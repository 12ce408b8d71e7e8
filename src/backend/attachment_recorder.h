// Turns the files that an assistant message names into attachment rows. A line
// names at most one file: an "[[ATTACH_IMAGE:" or "[[ATTACH_FILE:" marker, a
// markdown image, or a line that is nothing but a path with a known document
// or image extension. The names are model output, so only regular files that
// the program itself produced are recorded (tools/produced_files.h); anything
// else is skipped like a missing file. Files of the web-view asset folder are
// referenced by web path; others are copied into "kestrune_files".
#pragma once

#include "db/connection.h"
#include "platform/produced_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::backend {

// The path one line names, as written, before normalisation.
std::optional<std::string> attachment_candidate(std::string_view line);

// Drops a leading "file://" and turns "\" into "/".
std::string normalize_attachment_path(std::string_view candidate);

// The MIME type of a file name's extension (case-insensitive);
// "application/octet-stream" when unknown.
std::string content_type_for(std::string_view file_name);

// Best effort: the first failure (folder, copy, insert) ends the recording
// silently; rows and copies made before it stay.
void record_named_attachments(db::Connection& conn, int64_t message_id, std::string_view content,
                              const platform::ProducedFileRoots& roots);

}  // namespace kestrune::backend
