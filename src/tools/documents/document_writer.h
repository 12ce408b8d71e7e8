// The native tool "document_writer": one JSON request in, one report file
// under "assets/exports" out (PDF, DOCX, XLSX or CSV), answered with
// {"status":"success","artifacts":[{"path":"assets/exports/<file>","kind":"pdf"}]}.
// It reads "format" (default "pdf"), "headers", "data" and "content"; a
// request that is not an object reads as all defaults.
//
// Reports written within the same second get distinct names: the first one
// is "report_<time stamp>.<ext>", later ones add "_2", "_3" and so on. A
// report is written under a hidden working name in the same folder and
// renamed (never over another file) once complete, so that a report's name
// never shows a partial file, and concurrent writers never share one.
#pragma once

#include "core/clock.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <atomic>

#include <string>

namespace kestrune::tools {

// The answer text, or the error text that the tool runtime turns into
// ExecutionFailed for "document_writer". Runs to completion on the caller's
// thread (the file is written before it returns). When `cancel` is raised
// before the report is renamed into place, nothing is left and the answer is
// the error kReportCancelled.
Result<std::string> native_document_writer(const nlohmann::ordered_json& request, const Clock& clock = Clock::system(),
                                           const std::atomic<bool>* cancel = nullptr);

// The report text of a request's "content" (string, list of items, or an
// object with "title" and "sections"), before strip_evidence_markers.
std::string build_report_text(const nlohmann::ordered_json& content);

}  // namespace kestrune::tools
