// The PDF module: page text through poppler (pdf_module.h).
#include "engine/pdf_module.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <exception>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The handler is global to poppler, so it is replaced once even when several threads read their
// first PDF together.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

kestrune::Result<std::string> page_text(const char* bytes, std::size_t size) {
  using kestrune::Error;
  silence_poppler();
  // The loader takes the length as an int; without this check the cast below would change a larger
  // size.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return Error("the PDF is too large");
  // The document lives only within this call, so `bytes` need not outlast it.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes, static_cast<int>(size)));
  if (!doc) return Error("the file is not a readable PDF");
  if (doc->is_locked()) return Error("the PDF is encrypted");
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const auto utf8 = page->text().to_utf8();
    // The separator is added when the next page arrives, so pages "A" and "B" give "A\nB" with
    // nothing after the last.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text.append(utf8.data(), utf8.size());
  }
  return text;
}

}  // namespace

// C linkage keeps the symbol name plain, so it can be looked up by kPdfEntry. Exceptions are
// turned into errors here so that none leaves the module.
extern "C" void kestrune_pdf_text(const char* bytes, std::size_t size, kestrune::Result<std::string>* out) {
  try {
    *out = page_text(bytes, size);
  } catch (const std::exception& e) {
    *out = kestrune::Error(e.what());
  } catch (...) {
    *out = kestrune::Error("the PDF reader failed");
  }
}
