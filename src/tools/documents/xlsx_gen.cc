/*
 * Builds a one-sheet workbook through libxlsxwriter from header texts and JSON rows. Headers and
 * string cells share one checked text path, numbers and booleans take their own, and the first
 * failing cell ends the report with its error. The Workbook guard owns the handle until
 * workbook_close takes it over, and that call is what writes the finished file.
 */
#include "tools/documents/report_writers.h"

#include "core/text.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>

namespace kestrune::tools {

namespace {

constexpr size_t kMaxRows = 1'048'576;
constexpr size_t kMaxColumns = 16'384;
constexpr size_t kMaxStringChars = 32'767;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but counts
// as one.
size_t utf8_chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

struct Workbook {
  lxw_workbook* wb = nullptr;
  ~Workbook() {
    if (wb) lxw_workbook_free(wb);  // not saved: nothing is written
  }
};

// Positions are zero-based, so the last valid row is 1,048,575. This must run before the casts to
// lxw_row_t and lxw_col_t: the column type has 16 bits, and column 65,536 would wrap to 0.
Status check_cell_position(size_t row, size_t col) {
  if (row < kMaxRows && col < kMaxColumns) return ok();
  return Error("Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).");
}

// A text cell at a zero-based row and column; empty texts leave the cell empty.
Status write_text_cell(lxw_worksheet* sheet, size_t row, size_t col, const std::string& text) {
  // Tested before the position, so an empty text beyond the limits is no error.
  if (text.empty()) return ok();
  if (auto st = check_cell_position(row, col); !st) return st;
  const std::string clean = utf8_lossy(text);  // the package is XML: no broken sequences
  if (utf8_chars(clean) > kMaxStringChars) return Error("String exceeds Excel's limit of 32,767 characters.");
  const lxw_error err =
      worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), clean.c_str(), nullptr);
  if (err != LXW_NO_ERROR) return Error(lxw_strerror(err));
  return ok();
}

// A number or boolean cell keeps its value as the spreadsheet's own type;
// strings go through the text checks; every other cell stays empty.
Status write_value_cell(lxw_worksheet* sheet, size_t row, size_t col, const nlohmann::ordered_json& cell) {
  if (cell.is_string()) return write_text_cell(sheet, row, col, cell.get_ref<const std::string&>());
  if (!cell.is_number() && !cell.is_boolean()) return ok();
  if (auto st = check_cell_position(row, col); !st) return st;
  const auto r = static_cast<lxw_row_t>(row);
  const auto c = static_cast<lxw_col_t>(col);
  // Numbers go in as doubles, so integers above 2^53 may be rounded: 9007199254740993 becomes
  // 9007199254740992.
  const lxw_error err = cell.is_boolean() ? worksheet_write_boolean(sheet, r, c, cell.get<bool>(), nullptr)
                                          : worksheet_write_number(sheet, r, c, cell.get<double>(), nullptr);
  if (err != LXW_NO_ERROR) return Error(lxw_strerror(err));
  return ok();
}

}  // namespace

Result<std::string> write_xlsx_report(const std::filesystem::path& folder, const std::string& stem,
                                      const std::vector<std::string>& headers, const nlohmann::ordered_json& rows,
                                      const std::atomic<bool>* cancel) {
  const std::string name = stem + ".xlsx";
  const std::filesystem::path path = folder / name;
  Workbook book;
  book.wb = workbook_new(path.c_str());
  if (!book.wb) return Error("Failed to start the workbook");
  lxw_worksheet* sheet = workbook_add_worksheet(book.wb, nullptr);  // "Sheet1"
  if (!sheet) return Error("Failed to add a worksheet");

  for (size_t col = 0; col < headers.size(); ++col) {
    if (auto st = write_text_cell(sheet, 0, col, headers[col]); !st) return st.error();
  }
  if (rows.is_array()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (report_cancelled(cancel)) return Error(std::string(kReportCancelled));
      const auto& row = rows[i];
      // A skipped element still uses up its row, because the position comes from i: [[1], null,
      // [2]] fills sheet rows 2 and 4 and leaves row 3 empty.
      if (!row.is_array()) continue;
      for (size_t col = 0; col < row.size(); ++col) {
        if (auto st = write_value_cell(sheet, i + 1, col, row[col]); !st) return st.error();
      }
    }
  }

  // Last chance to cancel, since workbook_close does not look at the flag.
  if (report_cancelled(cancel)) return Error(std::string(kReportCancelled));
  // Cleared so that an errno left by an earlier call is not reported as the reason the file could
  // not be created.
  errno = 0;
  lxw_workbook* wb = book.wb;
  // Without this, the guard's destructor would free the workbook a second time.
  book.wb = nullptr;  // workbook_close frees it, saved or not
  const lxw_error err = workbook_close(wb);
  if (err == LXW_ERROR_CREATING_XLSX_FILE && errno != 0) return Error(std::strerror(errno));
  if (err != LXW_NO_ERROR) return Error(lxw_strerror(err));
  return name;
}

}  // namespace kestrune::tools
