/*
 * Checks how a picked file name becomes a safe stored name, and how files enter and leave the
 * store's folder. The name tests call safe_file_name directly, while the store tests write or copy
 * through a store in a fresh temporary folder and read the bytes back by the path it returned.
 * Refused operations are also judged by the files that must stay as they were.
 */
#include "platform/attachment_store.h"
#include "platform/file_services.h"

#include "core/unicode_text.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(SafeFileName, KeepsLettersOfAnyScriptAndTurnsTheRestIntoUnderscores) {
  struct Case {
    std::string picked;
    std::string safe;
  };
  // Valid UTF-8 is replaced by the character and stray bytes one by one: the three-byte override
  // gives one underscore, FF FE gives two. Names that are empty, "." or ".." become "file".
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"\\", "_"},
      {"two\nlines.txt", "two_lines.txt"},
      {"tab\there", "tab_here"},
      {"x/y.txt", "x_y.txt"},
      {"", "file"},
      {".", "file"},
      {"..", "file"},
      {".bashrc", "_bashrc"},
      {"  spaced name.md  ", "spaced name.md"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE8\xAA\x9E.pdf", "caf\xC3\xA9 \xE6\x97\xA5\xE8\xAA\x9E.pdf"},
      {"bad\xFF\xFE.bin", "bad__.bin"},
      {"\xE2\x80\xAE"
       "fdp.exe",
       "_fdp.exe"},  // a right-to-left override would disguise the extension
      {"quote\"and'semi;colon", "quote_and_semi_colon"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.picked), c.safe) << c.picked;
}

TEST(SafeFileName, ACutNameKeepsItsExtensionAndWholeCharacters) {
  const std::string ascii(300, 'a');
  // The limit counts bytes and includes the extension: 255 less 4 for ".pdf" leaves 251 letters.
  EXPECT_EQ(safe_file_name(ascii + ".pdf", 255), std::string(251, 'a') + ".pdf");
  std::string accented;
  // 150 two-byte letters make 300 bytes, so at most 250 can stay in front of ".docx"; a cut
  // through the middle of a letter would fail the UTF-8 check.
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  const std::string cut = safe_file_name(accented + ".docx", 255);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(cut.ends_with(".docx"));
  EXPECT_TRUE(is_valid_utf8(cut));
  // An "extension" longer than any real one is cut like the rest.
  const std::string odd = safe_file_name("a." + std::string(300, 'x'), 255);
  EXPECT_EQ(odd.size(), 255u);
  EXPECT_TRUE(odd.starts_with("a.x"));
}

// Names of every length up to the file system's limit are stored whole
// under a name that fits, and the bytes are there.
TEST(AttachmentStore, StoresPickedNamesOfAnyLength) {
  TempDir dir;
  const AttachmentStore store(dir.path());
  for (size_t bytes : {size_t{8}, size_t{200}, size_t{240}, size_t{255}}) {
    for (const std::string unit : {"a", "\xC3\xA9"}) {
      std::string name;
      while (name.size() + unit.size() + 4 <= bytes) name += unit;
      name += ".pdf";
      SCOPED_TRACE(name.size());
      auto path = store.write("1234567890123456789-7", name, "PDF bytes");
      ASSERT_TRUE(path) << path.error().to_string();
      const fs::path file = dir.path() / *path;
      // This prefix takes 22 bytes, so a picked name of 255 bytes has to shrink to 233 for the
      // stored name to fit.
      EXPECT_TRUE(path->starts_with("kestrune_files/1234567890123456789-7-"));
      EXPECT_LE(file.filename().string().size(), 255u);
      EXPECT_TRUE(file.filename().string().ends_with(".pdf"));
      EXPECT_EQ(dir.read(*path), "PDF bytes");
    }
  }
  for (const std::string odd : {"\\", "line\nbreak.txt", "bad\xFF.bin", ""}) {
    auto path = store.write("9-0", odd, "x");
    ASSERT_TRUE(path) << odd;
    EXPECT_EQ(dir.read(*path), "x");
  }
}

TEST(AttachmentStore, AFailedWriteLeavesNothingAndSaysWhy) {
  TempDir dir;
  // A plain file takes the place of the store's folder, so the folder cannot be made, whatever the
  // user's permissions.
  dir.write("kestrune_files", "a file where the folder should be");
  auto blocked = AttachmentStore(dir.path()).write("1-0", "a.txt", "x");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message().starts_with("Could not store a.txt: ")) << blocked.error().message();

  // A link planted under the stored name is not written through.
  TempDir other;
  const AttachmentStore store(other.path());
  fs::create_directories(store.root());
  other.write("target.txt", "kept");
  // The link needs the same id and name as the write below; under another name the write would
  // never meet it.
  fs::create_symlink(other / "target.txt", store.root() / store.stored_name("1-0", "a.txt"));
  auto planted = store.write("1-0", "a.txt", "overwritten");
  ASSERT_FALSE(planted);
  EXPECT_EQ(other.read("target.txt"), "kept");
}

TEST(AttachmentStore, CopiesInAndRemovesOnlyItsOwnFiles) {
  TempDir dir;
  const AttachmentStore store(dir.path());
  dir.write("made/chart.png", "PNG");
  dir.write("outside.txt", "stays");
  auto copied = store.copy_in("assistant-5", dir / "made/chart.png", "chart.png");
  ASSERT_TRUE(copied) << copied.error().to_string();
  EXPECT_EQ(*copied, "kestrune_files/assistant-5-chart.png");
  EXPECT_EQ(dir.read(*copied), "PNG");

  // Only the first entry is a stored file. The third begins with the folder's name but climbs out
  // of it, so a plain prefix check would let outside.txt be deleted; the last two are the folder
  // itself and a missing file.
  store.remove({*copied, "outside.txt", "kestrune_files/../outside.txt", "kestrune_files", "kestrune_files/none"});
  EXPECT_FALSE(fs::exists(dir / *copied));
  EXPECT_EQ(dir.read("outside.txt"), "stays");
  EXPECT_TRUE(fs::is_directory(store.root()));
}

// The picked name travels to Downloads in its safe form.
TEST(AttachmentStore, ExportsUnderTheSafeName) {
  TempDir work;
  TempDir downloads;
  const AttachmentStore store(work.path());
  auto path = store.write("3-0", "two\nlines.csv", "a,b");
  ASSERT_TRUE(path);
  const ProducedFileRoots roots{work.path(), work / "runtime"};
  // The wanted name is passed separately because the stored file's own name begins with the id;
  // the export must carry neither "3-0-" nor the line break.
  auto exported = copy_to_downloads(*path, roots, downloads.path(), std::string("two\nlines.csv"));
  ASSERT_TRUE(exported) << exported.error().to_string();
  EXPECT_EQ(exported->name, "two_lines.csv");
  EXPECT_EQ(downloads.read("two_lines.csv"), "a,b");
}

}  // namespace
}  // namespace kestrune::platform
