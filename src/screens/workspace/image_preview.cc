/*
 * Turns an image artifact's file into a data URL, with a coroutine that hands the reading and
 * encoding to the blocking pool.
 */
#include "screens/workspace/image_preview.h"

#include "core/file_read.h"
#include "core/offload.h"
#include "llm/base64.h"

#include <utility>

namespace kestrune::screens {

std::string preview_mime_type(const std::optional<std::string>& content_type) {
  return content_type ? *content_type : std::string("image/png");
}

std::optional<std::string> image_preview_data_url(const std::string& kind, const std::optional<std::string>& file_path,
                                                  const std::string& mime_type,
                                                  const platform::ProducedFileRoots& roots) {
  if (kind != "image" || !file_path) return std::nullopt;
  // The path is checked against the roots and the size limit before any byte is read. A refusal, a
  // failed read and an empty file all end as no preview, with no reason given.
  const auto resolved = platform::resolve_produced_file(*file_path, roots, kMaxImagePreviewBytes);
  if (!resolved) return std::nullopt;
  auto bytes = read_whole_file(*resolved);
  if (!bytes || bytes->empty()) return std::nullopt;
  std::string url = "data:";
  url += mime_type;
  url += ";base64,";
  url += llm::base64_encode(*bytes);
  return url;
}

ui::Task<std::optional<std::string>> load_image_preview(std::string kind, std::optional<std::string> file_path,
                                                        std::string mime_type) {
  // The job owns its strings, so it does not lean on the caller's arguments while it runs
  // elsewhere.
  auto job = [kind = std::move(kind), file_path = std::move(file_path),
              mime_type = std::move(mime_type)](const std::atomic<bool>&) {
    // The roots are fetched when the job runs, not when the preview is requested.
    return image_preview_data_url(kind, file_path, mime_type, platform::ProducedFileRoots::current());
  };
  co_return co_await offload(std::move(job));
}

}  // namespace kestrune::screens
