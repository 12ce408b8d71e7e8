// native_document_writer for the program: the documents module writes the
// report (documents_module.h).
#include "tools/documents/document_writer.h"
#include "tools/documents/documents_module.h"

#include "platform/module.h"

namespace kestrune::tools {

Result<std::string> native_document_writer(const nlohmann::ordered_json& request, const Clock& clock,
                                           const std::atomic<bool>* cancel) {
  auto entry = platform::module_function<DocumentsEntry>(kDocumentsModule, kDocumentsEntry);
  if (!entry) return entry.error();
  Result<std::string> out = Error("the document writer gave no answer");
  (*entry)(&request, &clock, cancel, &out);
  return out;
}

}  // namespace kestrune::tools
