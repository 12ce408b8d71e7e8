// Every Material icon name the screens write is drawn by the bundled font that
// material_icon picks for it: the name shapes to one ligature glyph in that
// font's own tables (FreeType reads the WOFF2 files, HarfBuzz shapes), so no
// icon shows as blank or as its name spelt out.
#include "ui/element.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::ui {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The quoted names of an icon set's name list (its package's index.d.ts).
std::set<std::string> quoted_names(const fs::path& list) {
  std::set<std::string> out;
  const std::string text = read_all(list);
  static const std::regex kQuoted("\"([a-z0-9_]+)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), kQuoted), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

// Literals of the screens and the shell that name an icon of either set.
// Words that are icon names too but are used here as plain values are left out.
std::map<std::string, std::string> icon_names_used(const fs::path& src, const std::set<std::string>& known) {
  static const std::set<std::string> kPlainWords = {"draft", "markdown", "step"};
  static const std::regex kLiteral("\"([a-z][a-z0-9_]*)\"");
  std::map<std::string, std::string> out;  // name -> a file that uses it
  for (const char* part : {"screens", "app"}) {
    for (const auto& e : fs::recursive_directory_iterator(src / part)) {
      if (e.path().extension() != ".cc" && e.path().extension() != ".h") continue;
      const std::string text = read_all(e.path());
      for (std::sregex_iterator it(text.begin(), text.end(), kLiteral), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (known.count(name) && !kPlainWords.count(name)) out.emplace(name, e.path().filename().string());
      }
    }
  }
  return out;
}

class IconFont {
 public:
  IconFont(FT_Library lib, const fs::path& file) {
    if (FT_New_Face(lib, file.c_str(), 0, &face_) != 0) return;
    FT_Set_Char_Size(face_, 0, 24 * 64, 72, 72);
    font_ = hb_ft_font_create_referenced(face_);
  }
  ~IconFont() {
    if (font_) hb_font_destroy(font_);
    if (face_) FT_Done_Face(face_);
  }
  IconFont(const IconFont&) = delete;
  bool ok() const { return font_ != nullptr; }
  // True when the name shapes to a single real glyph (the icon's ligature).
  bool draws(const std::string& name) const {
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, name.data(), static_cast<int>(name.size()), 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font_, buf, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const bool one = count == 1 && info[0].codepoint != 0;
    hb_buffer_destroy(buf);
    return one;
  }

 private:
  FT_Face face_ = nullptr;
  hb_font_t* font_ = nullptr;
};

std::string class_of(const std::string& name) {
  const Element e = material_icon(Str(name), 16);
  const Attr* klass = e.node()->find_attr("class");
  return klass ? std::string(klass->value()) : std::string();
}

TEST(IconGlyphs, EveryIconNameTheScreensUseIsInTheFontThatDrawsIt) {
  const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const fs::path root(source);
  const fs::path assets(KESTRUNE_BUILT_ASSETS);
  const auto icons = quoted_names(root / "node_modules/material-icons/index.d.ts");
  const auto symbols = quoted_names(root / "node_modules/material-symbols/index.d.ts");
  ASSERT_GT(icons.size(), 1000u);
  ASSERT_GT(symbols.size(), 1000u);
  std::set<std::string> known = icons;
  known.insert(symbols.begin(), symbols.end());
  const auto used = icon_names_used(root / "src", known);
  ASSERT_GT(used.size(), 50u);
  for (const char* sure : {"arrow_upward", "timeline", "emergency_home", "conversion_path"}) {
    EXPECT_TRUE(used.count(sure)) << sure << " is not found among the screens' names";
  }

  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  {
    const IconFont icon_font(lib, assets / "material-icons/material-icons.woff2");
    const IconFont symbols_font(lib, assets / "material-symbols/material-symbols-outlined.woff2");
    ASSERT_TRUE(icon_font.ok());
    ASSERT_TRUE(symbols_font.ok());
    // The check itself: a known ligature is one glyph, a made-up name is not.
    EXPECT_TRUE(icon_font.draws("timeline"));
    EXPECT_FALSE(icon_font.draws("conversion_path"));
    EXPECT_FALSE(icon_font.draws("no_such_icon_name"));
    EXPECT_TRUE(symbols_font.draws("conversion_path"));
    for (const auto& [name, file] : used) {
      const std::string klass = class_of(name);
      const bool from_symbols = klass.rfind("material-symbols-outlined", 0) == 0;
      const IconFont& font = from_symbols ? symbols_font : icon_font;
      EXPECT_TRUE(font.draws(name)) << "\"" << name << "\" (" << file << ") has no glyph in the font of class "
                                    << klass;
    }
  }
  FT_Done_FreeType(lib);
}

}  // namespace
}  // namespace kestrune::ui
