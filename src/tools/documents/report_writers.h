// The four report writers of the document writer. Each takes the exports
// folder and a file stem ("report_20250314_093005"), adds its own extension,
// and gives back the written file name (stem and extension, no folder) or the
// error text that the tool shows.
//
// PDF and DOCX take the report text, one paragraph per line (split at line
// feeds; a carriage return before a line feed goes with it). XLSX and CSV
// take the header texts and the "data" rows as JSON: a row counts only when
// it is an array; string, number and boolean cells hold a value, null, object
// and array cells are empty.
//
// Each writer looks at `cancel` (when given) as it goes and gives up with
// kReportCancelled once it is raised; what it wrote is then incomplete, and
// the caller removes it.
#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

inline constexpr std::string_view kReportCancelled = "The report was cancelled before it was complete.";

inline bool report_cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The lines of a report text; a final line feed starts no further line.
std::vector<std::string_view> report_lines(std::string_view text);

// The CSV field of a number or boolean cell: a number's shortest text that
// reads back as the same value, "TRUE" or "FALSE". Nothing for other cells.
std::optional<std::string> scalar_cell_text(const nlohmann::ordered_json& cell);

// A4 pages with 15 mm margins in the report font (utils.h); long words wrap,
// characters the font lacks come from a font that has them.
Result<std::string> write_pdf_report(const std::filesystem::path& folder, const std::string& stem,
                                     std::string_view text, const std::atomic<bool>* cancel = nullptr);

// One paragraph of one run per line, untrimmed; characters XML cannot hold
// are left out.
Result<std::string> write_docx_report(const std::filesystem::path& folder, const std::string& stem,
                                      std::string_view text, const std::atomic<bool>* cancel = nullptr);

// One worksheet "Sheet1": headers in row 1, data element i in row i + 2;
// strings become text cells, numbers numeric cells, booleans boolean cells.
Result<std::string> write_xlsx_report(const std::filesystem::path& folder, const std::string& stem,
                                      const std::vector<std::string>& headers, const nlohmann::ordered_json& rows,
                                      const std::atomic<bool>* cancel = nullptr);

// RFC 4180 quoting, records ended by a line feed; every record must have as
// many fields as the header record.
Result<std::string> write_csv_report(const std::filesystem::path& folder, const std::string& stem,
                                     const std::vector<std::string>& headers, const nlohmann::ordered_json& rows,
                                     const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrune::tools
