#include "engine/document_text.h"

#include "core/text.h"
#include "engine/attachment_files.h"
#include "core/unicode_text.h"
#include "engine/pdf_module.h"
#include "platform/module.h"
#include "platform/process.h"

#include <fmt/format.h>
#include <pugixml.hpp>
#include <zip.h>

#include <cstdio>
#include <memory>

namespace kestrune::engine {

namespace {

// A Word document's main part may be large, but not without bound (a zip bomb).
constexpr zip_uint64_t kMaxDocumentXmlBytes = zip_uint64_t{64} << 20;

Result<std::string> non_blank(std::string text, std::string_view empty_failure) {
  if (trim_unicode_view(text).empty()) return Error(std::string(empty_failure));
  return text;
}

// A path that begins with "-" would read as an option of the program.
std::string program_argument(const std::filesystem::path& file) {
  const std::string s = file.string();
  return s.starts_with('-') ? "./" + s : s;
}

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
  for (auto child : parent.children()) {
    if (local_name(child) == local) return child;
  }
  return {};
}

Result<std::string> zip_entry(const std::filesystem::path& file, const char* entry) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error(message);
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, entry, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return Error(fmt::format("not a Word document: {} is missing", entry));
  }
  if (stat.size > kMaxDocumentXmlBytes) return Error(fmt::format("{} is too large", entry));
  zip_file_t* f = zip_fopen(archive, entry, 0);
  if (!f) return Error(zip_strerror(archive));
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_guard(f, &zip_fclose);
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  const zip_int64_t n = zip_fread(f, bytes.data(), stat.size);
  if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) return Error(zip_file_strerror(f));
  return bytes;
}

}  // namespace

Result<std::string> ocr_image_text(const std::filesystem::path& image, std::string_view shown_path,
                                   const NativeTextLimits& limits) {
  platform::ProcessSpec probe;
  probe.argv = {"tesseract", "--version"};
  probe.timeout = std::chrono::seconds(10);
  probe.cancel = limits.cancel;
  if (!platform::run_process(probe)) return Error("Tesseract OCR not found in system PATH");

  std::fputs(fmt::format("🖼️ [Native] Performing OCR on image: {}\n", shown_path).c_str(), stdout);
  std::fflush(stdout);
  platform::ProcessSpec run;
  run.argv = {"tesseract", program_argument(image), "stdout"};
  run.timeout = limits.ocr_timeout;
  run.cancel = limits.cancel;
  auto result = platform::run_process(run);
  if (!result) return result.error();
  if (result->timed_out) return Error("Tesseract timed out");
  if (result->cancelled) return Error("OCR cancelled");
  if (!result->succeeded()) return Error(fmt::format("Tesseract error: {}", utf8_lossy(result->stderr_bytes)));
  return non_blank(utf8_lossy(result->stdout_bytes), "OCR returned empty text");
}

Result<std::string> pdf_text(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return bytes.error();
  // poppler is loaded with the first PDF (pdf_module.h).
  auto reader = platform::module_function<PdfTextEntry>(kPdfModule, kPdfEntry);
  if (!reader) return reader.error();
  Result<std::string> text = Error("the PDF reader gave no answer");
  (*reader)(bytes->data(), bytes->size(), &text);
  if (!text) return text;
  return non_blank(utf8_lossy(*text), "PDF extraction returned empty text (possibly scanned or encrypted)");
}

Result<std::string> docx_text(const std::filesystem::path& file) {
  auto xml = zip_entry(file, "word/document.xml");
  if (!xml) return xml.error();
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(xml->data(), xml->size());
  if (!parsed) return Error(fmt::format("the Word document cannot be read: {}", parsed.description()));
  const pugi::xml_node body = child_named(child_named(doc, "document"), "body");
  std::string text;
  for (auto block : body.children()) {
    if (local_name(block) != "p") continue;
    for (auto run : block.children()) {
      if (local_name(run) != "r") continue;
      for (auto t : run.children()) {
        if (local_name(t) == "t") text += t.child_value();
      }
    }
    text += '\n';
  }
  return non_blank(std::move(text), "Word extraction returned empty text");
}

Result<std::string> text_file_text(const std::filesystem::path& file, size_t cap) {
  // One byte more than the cap shows whether the cut falls inside a character.
  auto bytes = read_file_prefix(file, cap + 1);
  if (!bytes) return bytes.error();
  const bool truncated = bytes->size() > cap;
  std::string text = utf8_lossy(utf8_prefix(*bytes, cap));
  if (truncated) text += fmt::format("\n[... truncated after the first {} bytes]", cap);
  return non_blank(std::move(text), "the file is empty");
}

Result<std::string> extract_native_text(NativeExtraction kind, const std::filesystem::path& file,
                                        std::string_view shown_path, const NativeTextLimits& limits) {
  switch (kind) {
    case NativeExtraction::Ocr: return ocr_image_text(file, shown_path, limits);
    case NativeExtraction::Pdf:
      std::fputs(fmt::format("📄 [Native] Extracting PDF: {}\n", shown_path).c_str(), stdout);
      return pdf_text(file);
    case NativeExtraction::Word:
      std::fputs(fmt::format("📝 [Native] Extracting Word: {}\n", shown_path).c_str(), stdout);
      return docx_text(file);
    case NativeExtraction::Text: return text_file_text(file, limits.text_cap);
    case NativeExtraction::None: break;
  }
  return Error("no text reader for this kind of file");
}

}  // namespace kestrune::engine
