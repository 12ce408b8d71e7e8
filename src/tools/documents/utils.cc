/*
 * Cleans report texts and finds the font files for PDF reports. Cleaning removes markers by regex,
 * halves double spaces and then trims. The font search tries candidate files in order, each under
 * up to three family names, and accepts a family only when all four style files parse. Only when
 * no candidate loads does it turn to fontconfig, whose answer is kept for the life of the process,
 * while candidates are looked up on each call.
 */
#include "tools/documents/utils.h"

#include "core/text.h"
#include "core/unicode_text.h"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <re2/re2.h>

#include <optional>

namespace kestrune::tools {

namespace {

namespace fs = std::filesystem;

// RE2's \s is ASCII only; this is the Unicode White_Space property.
#define KESTRUNE_UNICODE_SPACE \
  "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

// Each parenthesis is optional by itself, so "([E3]" matches as well as "([E3])". The local static
// compiles the pattern once, on first use.
const RE2& evidence_reference() {
  static const RE2 re("\\(?\\[E[0-9]+\\]\\)?" KESTRUNE_UNICODE_SPACE "*");
  return re;
}

const RE2& grounded_label() {
  static const RE2 re("\\[Grounded ID: [0-9]+\\]" KESTRUNE_UNICODE_SPACE "*");
  return re;
}

#undef KESTRUNE_UNICODE_SPACE

// load_font_family fills files[i] from style i, so this order must stay that of
// ReportFontFamily::files, with the regular face first.
constexpr std::array<std::string_view, 4> kStyles = {"Regular", "Bold", "Italic", "BoldItalic"};

// The family name a font file declares, or nothing when it does not parse.
std::optional<std::string> parsed_family(const fs::path& file) {
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!pattern) return std::nullopt;
  std::string family;
  FcChar8* value = nullptr;
  // The string belongs to the pattern, so it is copied before FcPatternDestroy. A font that parses
  // but declares no family gives an empty string, not nullopt, and load_font_family then falls
  // back to the name it was given.
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &value) == FcResultMatch && value) {
    family = reinterpret_cast<const char*>(value);
  }
  FcPatternDestroy(pattern);
  return family;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string strip_evidence_markers(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, evidence_reference(), "");
  RE2::GlobalReplace(&out, grounded_label(), "");
  std::string halved;
  halved.reserve(out.size());
  // After a kept space, one directly following space is skipped and the scan goes on behind it:
  // three spaces become two, four also become two. Trimming comes last because a removed marker
  // can leave a space behind, as in "Done [E3]".
  for (size_t i = 0; i < out.size(); ++i) {
    halved += out[i];
    if (out[i] == ' ' && i + 1 < out.size() && out[i + 1] == ' ') ++i;
  }
  return trim_unicode(halved);
}

Result<ReportFontFamily> load_font_family(const fs::path& folder, std::string_view name) {
  ReportFontFamily family{folder, std::string(name), {}, {}};
  for (size_t i = 0; i < kStyles.size(); ++i) {
    family.files[i] = folder / fmt::format("{}-{}.ttf", name, kStyles[i]);
    auto declared = parsed_family(family.files[i]);
    if (!declared) return Error(fmt::format("cannot load font {}", family.files[i].string()));
    if (i == 0) family.family = declared->empty() ? std::string(name) : *declared;
  }
  return family;
}

std::vector<fs::path> report_font_candidates() {
  return {fs::path("assets/fonts/Roboto-Regular.ttf"),
          fs::path("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf")};
}

namespace {

std::optional<ReportFontFamily> find_fontconfig_sans_family() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return std::nullopt;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  std::optional<ReportFontFamily> out;
  if (pattern) {
    // FcFontMatch expects both substitutions to have run: they apply the configured aliases for
    // "sans" and fill in defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && file && family) {
      // file and family point into match, so both are copied before the patterns are destroyed.
      const fs::path path(reinterpret_cast<const char*>(file));
      std::error_code ec;
      if (fs::is_regular_file(path, ec)) {
        const std::string name(reinterpret_cast<const char*>(family));
        out = ReportFontFamily{path.parent_path(), name, {path, path, path, path}, name};
      }
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return out;
}

}  // namespace

// Loading fontconfig's configuration reads every font cache; one look per
// process is enough for the reports it writes.
std::optional<ReportFontFamily> fontconfig_sans_family() {
  // A failed search is kept too: a font installed later is found only by a new process.
  static const std::optional<ReportFontFamily> found = find_fontconfig_sans_family();
  return found;
}

Result<ReportFontFamily> load_report_font(const std::vector<fs::path>& candidates, bool system_fallback) {
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    const fs::path folder = candidate.parent_path();
    std::string stem = candidate.stem().string();
    if (utf8_lossy(stem) != stem) stem.clear();  // a name that is not UTF-8 counts as none
    if (folder.empty() || stem.empty()) continue;
    // For the stem "Roboto-Regular" this looks for "Roboto-Regular-Regular.ttf" first; the next
    // try cuts the eight characters of "-Regular" and so reaches "Roboto-Regular.ttf",
    // "Roboto-Bold.ttf" and the others.
    if (auto family = load_font_family(folder, stem)) return family;
    if (ends_with(stem, "-Regular")) {
      if (auto family = load_font_family(folder, stem.substr(0, stem.size() - 8))) return family;
    }
    if (stem.find("Roboto") != std::string::npos) {
      if (auto family = load_font_family(folder, "Roboto")) return family;
    }
  }
  // Pango would fall back for every glyph anyway; taking fontconfig's own
  // choice for "sans" keeps the report readable without the Roboto files.
  if (system_fallback) {
    if (auto sans = fontconfig_sans_family()) return *sans;
  }
  return Error(std::string(kNoReportFontText));
}

Result<ReportFontFamily> load_report_font() { return load_report_font(report_font_candidates(), true); }

}  // namespace kestrune::tools
