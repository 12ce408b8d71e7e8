// Helpers of the document writer: the cleaning of report texts and the lookup
// of the TrueType family that PDF reports are set in.
#pragma once

#include "core/error.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::tools {

// Removes evidence references ("[E3]", also "([E3])") and "[Grounded ID: 12]"
// labels with the white space after them, halves runs of two spaces in one
// pass, and trims the result.
std::string strip_evidence_markers(std::string_view text);

// A font family of four TrueType files "{name}-{style}.ttf" in one folder.
struct ReportFontFamily {
  std::filesystem::path folder;
  std::string name;
  std::array<std::filesystem::path, 4> files;  // Regular, Bold, Italic, BoldItalic
  std::string family;                          // the family the regular face declares itself
};

// Loads the family when all four files open and parse as fonts.
Result<ReportFontFamily> load_font_family(const std::filesystem::path& folder, std::string_view name);

// Where a regular face is looked for: "assets/fonts/Roboto-Regular.ttf" under
// the working folder, then the Roboto family of the system (Debian's
// fonts-roboto), which stands in for the Windows font folder.
std::vector<std::filesystem::path> report_font_candidates();

// The first candidate whose family loads (by its own name, without a
// "-Regular" suffix, or as "Roboto"); else, with `system_fallback`, the font
// fontconfig matches for "sans" (its one file serving all four styles); else
// the error kNoReportFontText, which names what was looked for.
Result<ReportFontFamily> load_report_font(const std::vector<std::filesystem::path>& candidates, bool system_fallback);
Result<ReportFontFamily> load_report_font();

// Fontconfig's match for "sans", when it names a readable file.
std::optional<ReportFontFamily> fontconfig_sans_family();

inline constexpr std::string_view kNoReportFontText =
    "No font found for PDF reports. Put Roboto-Regular.ttf, Roboto-Bold.ttf, Roboto-Italic.ttf and "
    "Roboto-BoldItalic.ttf into assets/fonts, or install a sans-serif font that fontconfig matches for \"sans\" "
    "(Debian: fonts-dejavu-core).";

}  // namespace kestrune::tools
