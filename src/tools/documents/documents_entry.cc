// The documents module's entry point: native_document_writer inside the module.
#include "tools/documents/document_writer.h"
#include "tools/documents/documents_module.h"

#include <exception>

// C linkage keeps the symbol equal to kDocumentsEntry, by which the loader finds it. `request` and
// `clock` must not be null; exceptions become error results so that none crosses the module
// boundary.
extern "C" void kestrune_document_writer(const nlohmann::ordered_json* request, const kestrune::Clock* clock,
                                         const std::atomic<bool>* cancel, kestrune::Result<std::string>* out) {
  try {
    *out = kestrune::tools::native_document_writer(*request, *clock, cancel);
  } catch (const std::exception& e) {
    *out = kestrune::Error(e.what());
  } catch (...) {
    *out = kestrune::Error("the document writer failed");
  }
}
