// Runs the real readers of the generated files (poppler's pdftotext and
// pdfinfo, Debian's python3-docx and python3-openpyxl, Python's csv module)
// and hands back what they print.
#pragma once

#include <filesystem>
#include <string>

namespace kestrune::testing {

struct CommandOutput {
  int status = -1;
  std::string out;
};

CommandOutput run_command(const std::string& command);
// Runs a Python script with Debian's interpreter (where python3-docx and
// python3-openpyxl are importable); the file path is sys.argv[1].
CommandOutput run_python(const std::string& script, const std::filesystem::path& file);
std::string quote_arg(const std::string& arg);

}  // namespace kestrune::testing
