/*
 * Writes PDF and DOCX reports into temporary folders and judges them from outside: command-line
 * PDF tools give back the text, page count and embedded fonts, and a small Python script lists the
 * DOCX paragraphs. The writers return a bare file name, which the tests join to the folder before
 * reading the file. The font test builds its own font folder step by step, so its checks depend on
 * the copies made before them. Installed tools and fonts are part of what these tests need to
 * pass.
 */
#include "tools/documents/report_writers.h"
#include "tools/documents/utils.h"

#include "consumers.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <regex>

namespace kestrune::tools {
namespace {

namespace fs = std::filesystem;

// Printing the repr makes blanks and empty paragraphs visible: an empty paragraph becomes '' on a
// line of its own, and outer spaces stay inside the quotes.
constexpr const char* kDumpDocx = R"(import docx, sys
for p in docx.Document(sys.argv[1]).paragraphs:
    print(repr(p.text))
)";

// The lone dash sends the text to standard output, and 2>&1 adds the tool's complaints, so a
// failed run shows its reason. A bad status is recorded, but the test goes on with whatever was
// printed.
std::string pdftotext(const fs::path& pdf) {
  auto r = testing::run_command("pdftotext -layout " + testing::quote_arg(pdf.string()) + " - 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Returns -1 when no page count is printed, so the caller's comparison fails with a plain number
// instead of std::stoi throwing on an empty match.
int pdf_pages(const fs::path& pdf) {
  auto r = testing::run_command("pdfinfo " + testing::quote_arg(pdf.string()) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

// Joins text that was broken over lines or pages, so it can be searched as one string. The form
// feed is in the set because pdftotext puts one at the end of a page.
std::string without_white_space(std::string s) {
  std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return s;
}

// Covers an empty line and a line with blanks on both sides. The last line break ends the fourth
// line and starts no fifth paragraph, as the DOCX cases below show.
constexpr const char* kFourLines = "# Title\n\n## Part\n  body  \n";

TEST(PdfReport, HoldsEachLineAsAParagraph) {
  testing::TempDir dir;
  auto name = write_pdf_report(dir.path(), "report_t", kFourLines);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "report_t.pdf");
  const std::string text = pdftotext(dir / *name);
  EXPECT_NE(text.find("# Title"), std::string::npos) << text;
  EXPECT_NE(text.find("## Part"), std::string::npos) << text;
  EXPECT_NE(text.find("body"), std::string::npos) << text;
  EXPECT_LT(text.find("# Title"), text.find("## Part"));
  EXPECT_EQ(pdf_pages(dir / *name), 1);

  // The same lines with CRLF endings must print exactly like the LF version, so a carriage return
  // may not show up as a character or an extra line.
  auto crlf = write_pdf_report(dir.path(), "crlf", "# Title\r\n\r\n## Part\r\n  body  \r\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(pdftotext(dir / *crlf), text);

  // Empty text is no error: it still gives a valid file with one blank page.
  auto empty = write_pdf_report(dir.path(), "empty", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(pdf_pages(dir / *empty), 1);
  EXPECT_TRUE(without_white_space(pdftotext(dir / *empty)).empty());
}

TEST(PdfReport, LongLinesAndWordsWrapOntoFurtherPages) {
  testing::TempDir dir;
  const std::string word(3000, 'W');  // wider than many lines, with nowhere to break
  std::string sentence;
  // The counter ends at 899, so "wrappingwords899" is the last piece of about 17,000 characters.
  // Finding it shows that nothing was cut off at the end of a page.
  for (int i = 0; i < 900; ++i) sentence += "wrapping words " + std::to_string(i) + " ";
  auto name = write_pdf_report(dir.path(), "long", word + "\n" + sentence + "\nThe end");
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_GE(pdf_pages(dir / *name), 2);
  const std::string text = without_white_space(pdftotext(dir / *name));
  // The 3000 letters come back in many lines. They match as one run only if no letter was lost or
  // added at a break.
  EXPECT_NE(text.find(word), std::string::npos);
  EXPECT_EQ(text.find('-'), std::string::npos) << "a wrapped word gained a hyphen";
  EXPECT_NE(text.find("wrappingwords899"), std::string::npos);
  EXPECT_NE(text.find("Theend"), std::string::npos);
}

TEST(PdfReport, CharactersTheFontLacksComeFromAnotherFont) {
  testing::TempDir dir;
  auto name = write_pdf_report(dir.path(), "glyphs", "Done \u2713 rated \u2605\u2605\u2605 caf\u00e9");
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_NE(pdftotext(dir / *name).find("Done \u2713 rated \u2605\u2605\u2605 caf\u00e9"), std::string::npos);
  auto fonts = testing::run_command("pdffonts " + testing::quote_arg((dir / *name).string()));
  EXPECT_NE(fonts.out.find("Roboto"), std::string::npos) << fonts.out;
  // Roboto has no check mark or star: a second font, whichever the installed fonts offer, supplies them.
  const auto rows = std::count(fonts.out.begin(), fonts.out.end(), '\n');
  EXPECT_GE(rows, 4) << fonts.out;  // the two heading lines and at least two fonts
}

// Scripts the report family lacks print in a Noto font, never as boxes: the
// text reads back and a font that has the script's glyphs is embedded.
TEST(PdfReport, OtherScriptsPrintInTheirNotoFonts) {
  struct Case {
    const char* script;
    const char* text;
    const char* font;  // part of the embedded font's name
  };
  const Case cases[] = {
      {"Japanese", "自転車", "NotoSansCJK"},
      {"Arabic", "مرحبا", "Arabic"},
      {"Devanagari", "नमस्ते", "Devanagari"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto name = write_pdf_report(dir.path(), "scripts", std::string("Latin text and ") + c.text);
    ASSERT_TRUE(name) << c.script << ": " << name.error().message();
    auto fonts = testing::run_command("pdffonts " + testing::quote_arg((dir / *name).string()));
    EXPECT_NE(fonts.out.find("Roboto"), std::string::npos) << c.script << "\n" << fonts.out;
    EXPECT_NE(fonts.out.find(c.font), std::string::npos) << c.script << "\n" << fonts.out;
  }
  // Here the first character already needs the other font, as there is no Latin text before it.
  // Reading it back shows that the PDF maps the glyphs to characters, which an embedded font's
  // name alone does not prove.
  testing::TempDir dir;
  auto cjk = write_pdf_report(dir.path(), "cjk", "自転車");
  ASSERT_TRUE(cjk);
  EXPECT_NE(pdftotext(dir / *cjk).find("自転車"), std::string::npos);
}

TEST(PdfReport, FailsWithoutCreatingAFile) {
  testing::TempDir dir;
  // The writer does not create the target folder. Its message carries the full path with the
  // extension added, not just the stem it was given.
  auto missing = write_pdf_report(dir / "nowhere", "r", "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Could not create file " + (dir / "nowhere" / "r.pdf").string());
}

// A device that takes no bytes stands for a full disk: the failure names the
// system's reason.
TEST(PdfReport, AFullDiskIsNamed) {
  testing::TempDir dir;
  // Opening the device through the link succeeds and only writing fails, so the error comes from
  // saving and not from creating the file. This works only while the writer opens the final name
  // itself; a rename onto it would replace the link.
  fs::create_symlink("/dev/full", dir / "full.pdf");
  auto full = write_pdf_report(dir.path(), "full", "# Title\nbody");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "Failed to save document: No space left on device");
}

TEST(LoadReportFont, NeedsAllFourStyleFiles) {
  const fs::path system_roboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
  testing::TempDir dir;
  fs::create_directories(dir / "assets/fonts");
  fs::copy_file(system_roboto / "Roboto-Regular.ttf", dir / "assets/fonts/Roboto-Regular.ttf");
  const std::vector<fs::path> only_ours = {dir / "assets/fonts/Roboto-Regular.ttf"};
  // With false as the second argument only the listed candidates count; with true, as below,
  // fontconfig may supply a family when they fail.
  auto lone = load_report_font(only_ours, false);
  ASSERT_FALSE(lone);
  EXPECT_EQ(lone.error().message(), kNoReportFontText);
  // With three style files missing the report takes fontconfig's "sans".
  auto sans = load_report_font(only_ours, true);
  ASSERT_TRUE(sans) << sans.error().message();
  // Which family that is depends on the fonts installed; fontconfig's own tool says.
  EXPECT_EQ(sans->family, testing::run_command("fc-match -f '%{family[0]}' sans").out);
  EXPECT_TRUE(fs::is_regular_file(sans->files[0]));

  for (const char* style : {"Bold", "Italic", "BoldItalic"}) {
    fs::copy_file(system_roboto / (std::string("Roboto-") + style + ".ttf"),
                  dir / "assets/fonts" / (std::string("Roboto-") + style + ".ttf"));
  }
  dir.write("assets/fonts/Broken-Regular.ttf", "not a font");
  // The first candidate is not a font and has no sibling styles, and the second does not exist.
  // Neither ends the search, so the third is reached and wins.
  auto found = load_report_font({dir / "assets/fonts/Broken-Regular.ttf", dir / "missing.ttf", only_ours[0]}, false);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->name, "Roboto");
  EXPECT_EQ(found->family, "Roboto");
  // The caller names only the Regular file; the other styles are found beside it by name. Index 0
  // is the regular style and index 3 the bold italic.
  EXPECT_EQ(found->files[3], dir / "assets/fonts/Roboto-BoldItalic.ttf");
  EXPECT_TRUE(load_report_font());  // the system's Roboto family stands in for the program's own copy
}

TEST(DocxReport, OneParagraphPerUntrimmedLine) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    const char* paragraphs;
  };
  // In the last case the bytes 01 and 0b and the character U+FFFE are dropped, leaving "abc!",
  // while the markup stays literal text. The literals are split because a hex escape takes every
  // hex digit that follows: "\x01b" would be the single byte 1b.
  const Case cases[] = {
      {"four lines", kFourLines, "'# Title'\n''\n'## Part'\n'  body  '\n"},
      {"crlf", "# Title\r\n\r\n## Part\r\n  body  \r\n", "'# Title'\n''\n'## Part'\n'  body  '\n"},
      {"empty text", "", ""},
      {"spaces only", "   ", "'   '\n"},
      {"markup and characters XML cannot hold", std::string("<b>&amp;</b> a\x01") + "b\x0b" + "c\xef\xbf\xbe!",
       "'<b>&amp;</b> abc!'\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string stem = "case" + std::to_string(n++);
    auto name = write_docx_report(dir.path(), stem, c.text);
    ASSERT_TRUE(name) << c.name << ": " << name.error().message();
    EXPECT_EQ(*name, stem + ".docx");
    auto dump = testing::run_python(kDumpDocx, dir / *name);
    EXPECT_EQ(dump.status, 0) << c.name << ": " << dump.out;
    EXPECT_EQ(dump.out, c.paragraphs) << c.name;
  }
  // Unlike the PDF writer, this one passes on the system's own words without a path.
  auto missing = write_docx_report(dir / "nowhere", "r", "text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace kestrune::tools
