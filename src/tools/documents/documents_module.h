// The report writers (PDF through cairo + pango, DOCX, XLSX, CSV) are a module
// of their own, so only a process that writes a report loads the font and
// drawing libraries: native_document_writer is served by the module, opened
// on the first report (document_writer_loader.cc). The module's one entry:
#pragma once

#include "core/clock.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

namespace kestrune::tools {

inline constexpr const char* kDocumentsModule = "libkestrune-documents.so";
inline constexpr const char* kDocumentsEntry = "kestrune_document_writer";

// Writes native_document_writer's result to `out`; never throws.
using DocumentsEntry = void(const nlohmann::ordered_json* request, const Clock* clock, const std::atomic<bool>* cancel,
                            Result<std::string>* out);

}  // namespace kestrune::tools
