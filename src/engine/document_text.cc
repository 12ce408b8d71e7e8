/*
 * Turns one attachment into plain text or an error; extract_native_text picks the reader by the
 * kind it is given. Images go to an external tesseract process, PDF and Word files to entry
 * functions looked up in separate modules, and text-like files to a capped read. Each path hands
 * its result to non_blank last, so white space alone comes back as an error, not as a successful
 * text.
 */
#include "engine/document_text.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/attachment_files.h"
#include "engine/docx_module.h"
#include "engine/pdf_module.h"
#include "platform/module.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

namespace kestrune::engine {

namespace {

// Blankness is judged on a trimmed view, but the text itself is returned untrimmed, so its leading
// and trailing white space survive.
Result<std::string> non_blank(std::string text, std::string_view empty_failure) {
  if (trim_unicode_view(text).empty()) return Error(std::string(empty_failure));
  return text;
}

// A path that begins with "-" would read as an option of the program.
std::string program_argument(const std::filesystem::path& file) {
  // "-scan.png" becomes "./-scan.png", which names the same file relative to the working
  // directory; any other path passes through unchanged.
  const std::string s = file.string();
  return s.starts_with('-') ? "./" + s : s;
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
  // A timeout or a cancel arrives inside a successful result, so both are tested before the exit
  // status; otherwise a stopped run could be reported as a Tesseract error with whatever stderr
  // held.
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
  // The module's entry returns nothing and answers only through the pointer, so this starting
  // value keeps the result an error until the entry has written to it.
  Result<std::string> text = Error("the PDF reader gave no answer");
  (*reader)(bytes->data(), bytes->size(), &text);
  if (!text) return text;
  return non_blank(utf8_lossy(*text), "PDF extraction returned empty text (possibly scanned or encrypted)");
}

Result<std::string> docx_text(const std::filesystem::path& file) {
  // libzip and pugixml are loaded with the first Word document (docx_module.h).
  auto reader = platform::module_function<DocxTextEntry>(kDocxModule, kDocxEntry);
  if (!reader) return reader.error();
  Result<std::string> text = Error("the Word reader gave no answer");
  (*reader)(file.c_str(), &text);
  if (!text) return text;
  return non_blank(std::move(*text), "Word extraction returned empty text");
}

Result<std::string> text_file_text(const std::filesystem::path& file, size_t cap) {
  // One byte more than the cap shows whether the cut falls inside a character.
  auto bytes = read_file_prefix(file, cap + 1);
  if (!bytes) return bytes.error();
  // With a cap of 10, a file of 10 bytes reads as 10 and gets no note, while a longer one reads as
  // 11 and does.
  const bool truncated = bytes->size() > cap;
  // The cut is made on the raw bytes, before utf8_lossy: the cap counts bytes of the file, and
  // replacement characters may make the returned text longer than that.
  std::string text = utf8_lossy(utf8_prefix(*bytes, cap));
  if (truncated) text += fmt::format("\n[... truncated after the first {} bytes]", cap);
  return non_blank(std::move(text), "the file is empty");
}

Result<std::string> extract_native_text(NativeExtraction kind, const std::filesystem::path& file,
                                        std::string_view shown_path, const NativeTextLimits& limits) {
  switch (kind) {
    case NativeExtraction::Ocr:
      return ocr_image_text(file, shown_path, limits);
    case NativeExtraction::Pdf:
      std::fputs(fmt::format("📄 [Native] Extracting PDF: {}\n", shown_path).c_str(), stdout);
      return pdf_text(file);
    case NativeExtraction::Word:
      std::fputs(fmt::format("📝 [Native] Extracting Word: {}\n", shown_path).c_str(), stdout);
      return docx_text(file);
    case NativeExtraction::Text:
      return text_file_text(file, limits.text_cap);
    // Leaves the switch for the error below; with no default label, the compiler can still warn
    // about a kind added later without a case.
    case NativeExtraction::None:
      break;
  }
  return Error("no text reader for this kind of file");
}

}  // namespace kestrune::engine
