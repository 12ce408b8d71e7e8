// Previews of image artifacts for the artifact cards and the workbench: the
// file's bytes as a data URL. Only files the program itself produced are read
// (a model may name any path), and never more than a preview's worth.
#pragma once

#include "platform/produced_files.h"
#include "ui/async.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::screens {

inline constexpr uintmax_t kMaxImagePreviewBytes = uintmax_t{20} << 20;

// The MIME type a preview is labelled with: the stored one as it is (an
// empty text stays empty), "image/png" when none is stored.
std::string preview_mime_type(const std::optional<std::string>& content_type);

// "data:{mime};base64,{bytes}" for kind "image" with a readable, non-empty
// produced file; none otherwise.
std::optional<std::string> image_preview_data_url(const std::string& kind, const std::optional<std::string>& file_path,
                                                  const std::string& mime_type,
                                                  const platform::ProducedFileRoots& roots);

// The same on the blocking pool, against the current roots.
ui::Task<std::optional<std::string>> load_image_preview(std::string kind, std::optional<std::string> file_path,
                                                        std::string mime_type);

}  // namespace kestrune::screens
