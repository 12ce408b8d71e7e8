#include "tools/documents/report_writers.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kestrune::tools {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as a spreadsheet reads one: sign, digits, fraction, exponent.
bool is_plain_number(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// A cell that a spreadsheet would run as a formula (model output or a web
// page may put "=HYPERLINK(...)" or "@SUM(...)" in a cell) is written with a
// leading apostrophe, the usual safe form; plain numbers stay as they are.
bool reads_as_formula(std::string_view field) {
  if (field.empty()) return false;
  switch (field.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      return !is_plain_number(field);
    default:
      return false;
  }
}

void append_field(std::string& out, std::string_view raw) {
  std::string guarded;
  std::string_view field = raw;
  if (reads_as_formula(raw)) {
    guarded = "'" + std::string(raw);
    field = guarded;
  }
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A record of no field, or of one empty field, would be an empty line.
std::string record_text(const std::vector<std::string_view>& fields) {
  if (fields.empty() || (fields.size() == 1 && fields[0].empty())) return "\"\"";
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    append_field(out, fields[i]);
  }
  return out;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> scalar_cell_text(const nlohmann::ordered_json& cell) {
  if (cell.is_boolean()) return std::string(cell.get<bool>() ? "TRUE" : "FALSE");
  if (cell.is_number_unsigned()) return std::to_string(cell.get<uint64_t>());
  if (cell.is_number_integer()) return std::to_string(cell.get<int64_t>());
  if (!cell.is_number_float()) return std::nullopt;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cell.get<double>());
  if (ec != std::errc()) return std::nullopt;
  return std::string(buf, end);
}

Result<std::string> write_csv_report(const std::filesystem::path& folder, const std::string& stem,
                                     const std::vector<std::string>& headers, const nlohmann::ordered_json& rows,
                                     const std::atomic<bool>* cancel) {
  const std::string name = stem + ".csv";
  const std::filesystem::path path = folder / name;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return Error(std::strerror(errno));

  auto write = [&](std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  };

  std::vector<std::string_view> header_fields(headers.begin(), headers.end());
  const size_t width = header_fields.size();
  if (!write(record_text(header_fields) + "\n")) return Error(std::strerror(errno));

  if (rows.is_array()) {
    static const std::string kEmpty;
    for (const auto& row : rows) {
      if (report_cancelled(cancel)) return Error(std::string(kReportCancelled));
      if (!row.is_array()) continue;
      std::vector<std::string> scalars;  // owns the texts of number and boolean cells
      scalars.reserve(row.size());
      std::vector<std::string_view> fields;
      fields.reserve(row.size());
      for (const auto& cell : row) {
        if (cell.is_string()) {
          fields.push_back(cell.get_ref<const std::string&>());
        } else if (auto text = scalar_cell_text(cell)) {
          fields.push_back(scalars.emplace_back(std::move(*text)));
        } else {
          fields.push_back(kEmpty);
        }
      }
      // The refused record's fields stay in the file, without a line end.
      if (!write(record_text(fields))) return Error(std::strerror(errno));
      if (fields.size() != width) {
        return Error(fmt::format("CSV error: found record with {} fields, but the previous record has {} fields",
                                 fields.size(), width));
      }
      if (!write("\n")) return Error(std::strerror(errno));
    }
  }
  if (std::fflush(file.get()) != 0) return Error(std::strerror(errno));
  if (std::fclose(file.release()) != 0) return Error(std::strerror(errno));
  return name;
}

}  // namespace kestrune::tools
