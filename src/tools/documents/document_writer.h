// The native tool "document_writer": one JSON request in, one report file
// under "assets/exports" out (PDF, DOCX, XLSX or CSV), answered with
// {"status":"success","artifacts":[{"path":"assets/exports/<file>","kind":"pdf"}]}.
// It reads "format" (default "pdf"), "headers", "data" and "content"; a
// request that is not an object reads as all defaults.
//
// Reports written within the same second get distinct names: the first one
// is "report_<time stamp>.<ext>", later ones add "_2", "_3" and so on. The
// name is reserved by creating the file, so concurrent writers never share it.
#pragma once

#include "core/clock.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrune::tools {

// The answer text, or the error text that the tool runtime turns into
// ExecutionFailed for "document_writer". Runs to completion on the caller's
// thread (the file is written before it returns).
Result<std::string> native_document_writer(const nlohmann::ordered_json& request, const Clock& clock = Clock::system());

// The report text of a request's "content" (string, list of items, or an
// object with "title" and "sections"), before strip_evidence_markers.
std::string build_report_text(const nlohmann::ordered_json& content);

}  // namespace kestrune::tools
