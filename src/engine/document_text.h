// Native text of attachments: OCR of images with the tesseract program (found
// on PATH), the plain text of PDF pages, the text of a Word document's
// paragraphs and text-like files read as UTF-8. Each returns the text as
// extracted or why there is none; all of them block (callers offload them).
#pragma once

#include "core/error.h"
#include "engine/media_text.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::engine {

struct NativeTextLimits {
  std::chrono::milliseconds ocr_timeout{60000};
  size_t text_cap = size_t{256} << 10;
  const std::atomic<bool>* cancel = nullptr;
};

// `shown_path` is the path as stored, for the progress lines.
Result<std::string> extract_native_text(NativeExtraction kind, const std::filesystem::path& file,
                                        std::string_view shown_path, const NativeTextLimits& limits);

Result<std::string> ocr_image_text(const std::filesystem::path& image, std::string_view shown_path,
                                   const NativeTextLimits& limits);
Result<std::string> pdf_text(const std::filesystem::path& file);
// Body paragraphs only, each followed by a line feed; tables and the rest skipped.
Result<std::string> docx_text(const std::filesystem::path& file);
// Invalid UTF-8 becomes U+FFFD; a file over the cap is cut with a note.
Result<std::string> text_file_text(const std::filesystem::path& file, size_t cap);

}  // namespace kestrune::engine
