/*
 * Checks how files are opened, exported to the downloads folder and saved as charts, along with
 * the strict base64 decoder that image exports depend on. Temporary folders stand in for the
 * project, the downloads and the charts, a small shell script takes the place of the desktop's
 * opener, and a callback records which folder would be shown. The tests compare exact error texts,
 * so a change of wording in the code has to be made here too. Some tests change environment
 * variables or the working directory, which the whole process shares.
 */
#include "platform/file_services.h"

#include "fixtures/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An opener that records its arguments, one per line, and exits as told.
class FakeOpener {
 public:
  // The script appends to a log beside it, so one opener can record several calls in order. The
  // log's path is in single quotes within the script, so the folder's name must not contain one.
  explicit FakeOpener(int exit_status = 0) {
    dir_.write("open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (dir_ / "log").string() +
                           "'; done\nexit " + std::to_string(exit_status) + "\n");
    fs::permissions(dir_ / "open", fs::perms::owner_all);
  }
  std::vector<std::string> argv() const { return {(dir_ / "open").string()}; }
  // Gives an empty string when the script has not run, which the tests use to show that nothing
  // was started.
  std::string log() const { return dir_.read("log"); }

 private:
  TempDir dir_;
};

TEST(OpenPath, HandsTheTrimmedAbsolutePathOverLiterally) {
  FakeOpener opener;
  EXPECT_EQ(open_path("  \t ", opener.argv()).error().message(), "Path is empty");
  EXPECT_EQ(opener.log(), "");  // nothing started

  TempDir cwd_dir;
  testing::ScopedCwd cwd(cwd_dir.path());
  // The quote, the dollar sign, the semicolon and the backticks would all change if a shell read
  // the path. They have to come out unaltered, with the working directory put in front because the
  // path is relative.
  ASSERT_TRUE(open_path("  it's $HOME; `rm -rf x`.txt ", opener.argv()));
  ASSERT_TRUE(open_path("/abs/file.pdf", opener.argv()));
  EXPECT_EQ(opener.log(), (fs::current_path() / "it's $HOME; `rm -rf x`.txt").string() + "\n/abs/file.pdf\n");

  // An opener that starts but exits with a status other than 0 counts as a failure, and the
  // message quotes the trimmed path as it was given. An opener that cannot be started fails as
  // well.
  FakeOpener failing(4);
  EXPECT_EQ(open_path(" missing.pdf ", failing.argv()).error().message(), "Failed to open path: missing.pdf");
  EXPECT_FALSE(open_path("x", {"kestrune-no-such-opener"}));
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    work.write("assets/exports/report.pdf", "PDF");
    work.write("kestrune_files/notes.txt", "notes");
    work.write("private.txt", "private");
  }
  TempDir work;
  TempDir downloads;
  // Built from work, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  platform::ProducedFileRoots roots{work.path(), work / "runtime"};
};

TEST_F(Exports, ExportAttachmentCopiesProducedFilesIntoDownloads) {
  // The leading slash does not mean the root of the file system here; the path is looked up under
  // the project folder.
  auto msg = export_attachment("/assets/exports/report.pdf", downloads.path(), roots);
  ASSERT_TRUE(msg) << msg.error().to_string();
  EXPECT_EQ(*msg, "File exported to Downloads: report.pdf");
  EXPECT_EQ(downloads.read("report.pdf"), "PDF");
  // An older file of the same name in the downloads folder is replaced, unlike save_export, which
  // picks a new name.
  downloads.write("notes.txt", "older copy");
  msg = export_attachment("kestrune_files/notes.txt", downloads.path(), roots);
  ASSERT_TRUE(msg);
  EXPECT_EQ(downloads.read("notes.txt"), "notes");
  // An absolute path under the attachment folder also works.
  EXPECT_TRUE(export_attachment((work / "kestrune_files/notes.txt").string(), downloads.path(), roots));

  // Three ways to be refused with one and the same message: a file that does not exist, one that
  // exists outside the allowed folders, and one that starts in an allowed folder but climbs out
  // with "..".
  for (const char* path : {"///kestrune_files/missing.txt", "private.txt", "kestrune_files/../private.txt"}) {
    auto r = export_attachment(path, downloads.path(), roots);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message().rfind("Export failed: Tool 'export_asset' failed: Source asset not found: ", 0), 0u)
        << r.error().message();
  }
  EXPECT_FALSE(fs::exists(downloads / "private.txt"));
}

TEST_F(Exports, AStoredAttachmentLandsUnderThePickedName) {
  work.write("kestrune_files/42-0-report.csv", "a,b");
  // The last argument is the name for the copy; the source keeps its stored name.
  auto msg = export_attachment("kestrune_files/42-0-report.csv", downloads.path(), roots, "report.csv");
  ASSERT_TRUE(msg) << msg.error().to_string();
  EXPECT_EQ(*msg, "File exported to Downloads: report.csv");
  EXPECT_EQ(downloads.read("report.csv"), "a,b");
  // A name that is no plain file name falls back to the file's own.
  for (const char* bad : {"../evil.csv", "..", "", "a/b.csv"}) {
    ASSERT_TRUE(export_attachment("kestrune_files/42-0-report.csv", downloads.path(), roots, std::string(bad)));
  }
  EXPECT_EQ(downloads.read("42-0-report.csv"), "a,b");
  // With "../evil.csv" taken literally, the copy would land one level above the downloads folder.
  EXPECT_FALSE(fs::exists(downloads.path().parent_path() / "evil.csv"));
}

TEST(ExportDownloads, UsesTheXdgFolderThenUserProfileThenHome) {
  TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("USERPROFILE", "/profile", 1);
  // The configuration folder is still empty, so USERPROFILE decides, ahead of HOME.
  EXPECT_EQ(export_downloads_dir(), fs::path("/profile/Downloads"));
  config.write("user-dirs.dirs",
               "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Get \\\"it\\\"\"\n");
  // The entry in user-dirs.dirs now beats USERPROFILE. $HOME is expanded and each \" becomes a
  // plain quote, which gives /home/someone/Get "it".
  EXPECT_EQ(export_downloads_dir(), fs::path("/home/someone/Get \"it\""));
  EXPECT_EQ(default_charts_dir(), fs::path("/home/someone/Get \"it\"/Kestrune/Charts"));
  config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"relative\"\n");
  ::unsetenv("USERPROFILE");
  // A relative entry is ignored and USERPROFILE is gone, so HOME is what remains.
  EXPECT_EQ(export_downloads_dir(), fs::path("/home/someone/Downloads"));
  // The charts folder does not follow the fallback to HOME; it goes to a path relative to the
  // working directory.
  EXPECT_EQ(default_charts_dir(), fs::path("assets/exports/Kestrune/Charts"));
  ::unsetenv("XDG_CONFIG_HOME");
}

class SaveExport : public ::testing::Test {
 protected:
  SaveExportOptions options() {
    SaveExportOptions o;
    o.charts_dir = charts / "Kestrune" / "Charts";
    // Records the folder in place of opening it. The callback holds a pointer to the fixture, so
    // the options must not outlive the test.
    o.show_folder = [this](const fs::path& p) { shown.push_back(p); };
    return o;
  }
  TempDir charts;
  std::vector<fs::path> shown;
};

TEST_F(SaveExport, NamesTheFileFromASanitisedStemAndTheLocalTime) {
  auto name = save_export("chart export!", "iVBORw0KGgo=", "PNG", options());
  ASSERT_TRUE(name) << name.error().to_string();
  // "chart export!" becomes "chart_export_", and the separator before the date adds the second
  // underscore. The type "PNG" ends up as a lower-case extension.
  EXPECT_THAT(*name, ::testing::MatchesRegex("chart_export__[0-9]{8}_[0-9]{6}[.]png"));
  EXPECT_EQ(charts.read("Kestrune/Charts/" + *name), "\x89PNG\r\n\x1a\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], charts / "Kestrune" / "Charts");
  const std::string unicode = export_file_name("Grafik_ä-1 😀", "SvG", Clock::system());
  // The letter ä is kept. The space and the emoji each become one underscore, though the emoji
  // takes four bytes, and the separator makes the third.
  EXPECT_THAT(unicode, ::testing::MatchesRegex("Grafik_\xC3\xA4-1___[0-9]{8}_[0-9]{6}[.]svg"));
}

TEST_F(SaveExport, DecodesDataUrlsWritesSvgAsIsAndRejectsBadBase64) {
  // Only what follows the comma is decoded, without the spaces around it.
  auto png = save_export("chart_export", "data:image/png;base64, aGVsbG8= ", "png", options());
  ASSERT_TRUE(png);
  EXPECT_EQ(charts.read("Kestrune/Charts/" + *png), "hello");
  // SVG text is written as it stands. The commas inside it must not be taken for the one that ends
  // a data URL's header.
  auto svg = save_export("chart_export", "<svg a=\"1,2\">,</svg>", "svg", options());
  ASSERT_TRUE(svg);
  EXPECT_EQ(charts.read("Kestrune/Charts/" + *svg), "<svg a=\"1,2\">,</svg>");

  // The two successful saves above have already recorded their folder.
  shown.clear();
  auto bad = save_export("bad", "data:image/png;base64,aGVs*G8=", "png", options());
  ASSERT_FALSE(bad);
  // 42 is the code of '*'. The offset counts from the start of the data after the comma, where
  // "aGVs" fills offsets 0 to 3.
  EXPECT_EQ(bad.error().message(), "Base64 decode error: Invalid symbol 42, offset 4.");
  EXPECT_TRUE(shown.empty());

  SaveExportOptions unwritable = options();
  charts.write("blocker", "file");
  // A regular file stands where a folder is needed, so creating the folder fails with error 20 on
  // Linux.
  unwritable.charts_dir = charts / "blocker" / "sub";
  auto failed = save_export("x", "<svg/>", "svg", unwritable);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Not a directory (os error 20)");
}

TEST_F(SaveExport, NeverOverwritesAnExportOfTheSameSecond) {
  // The clock stands still, so all three exports ask for the same name; the second and third get
  // _2 and _3.
  FakeClock clock(1'700'000'000'000);
  SaveExportOptions o = options();
  o.clock = clock.clock();
  auto first = save_export("chart_export", "<svg>1</svg>", "svg", o);
  auto second = save_export("chart_export", "<svg>2</svg>", "svg", o);
  auto third = save_export("chart_export", "<svg>3</svg>", "svg", o);
  ASSERT_TRUE(first && second && third);
  // Cuts off the four characters of ".svg".
  const std::string stem = first->substr(0, first->size() - 4);
  EXPECT_EQ(*second, stem + "_2.svg");
  EXPECT_EQ(*third, stem + "_3.svg");
  EXPECT_EQ(charts.read("Kestrune/Charts/" + *first), "<svg>1</svg>");
  EXPECT_EQ(charts.read("Kestrune/Charts/" + *third), "<svg>3</svg>");
}

TEST(Base64, AcceptsOnlyCanonicalStandardText) {
  struct Case {
    const char* text;
    const char* want;   // decoded bytes, or
    const char* error;  // the decoder's message
  };
  // Canonical means one spelling for each value. "aGVsbG9=" is refused because '9' sets bits that
  // the padding would drop, where "aGVsbG8=" leaves them zero. Data after padding, a length that
  // is not a multiple of four and the '-' of the URL alphabet are refused as well.
  const Case cases[] = {
      {"", "", nullptr},
      {"aGVsbG8=", "hello", nullptr},
      {"aGVsbA==", "hell", nullptr},
      {"aGVs", "hel", nullptr},
      {"+/8=", "\xfb\xff", nullptr},
      {"aGVsbG8", nullptr, "Invalid input length: 7"},
      {"aGVsbG9=", nullptr, "Invalid last symbol 57, offset 6."},
      {"aG=sbG8=", nullptr, "Invalid symbol 115, offset 3."},
      {"a===", nullptr, "Invalid padding"},
      {"aGVs-G8=", nullptr, "Invalid symbol 45, offset 4."},
  };
  for (const auto& c : cases) {
    auto r = decode_base64_strict(c.text);
    // A null want marks a case that has to fail, so an empty string can still be an expected
    // result.
    if (c.want) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrune::platform
