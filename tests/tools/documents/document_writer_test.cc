/*
 * Runs the report writer from a JSON request to the finished file and checks the answer, the
 * file's name and the text inside it. The fixture moves the process into a temporary folder and
 * supplies a fake clock, so the relative paths and time stamps in the answers can be compared
 * exactly. PDF, DOCX and XLSX contents are read back with outside programs, CSV as raw text. Since
 * names come from the clock, several tests depend on when it is advanced and when it is left
 * still.
 */
#include "tools/documents/document_writer.h"

#include "tools/documents/report_writers.h"

#include "consumers.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kestrune::tools {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// 2025-03-14 09:30:05 UTC; the tests read the time stamp in UTC.
constexpr int64_t kWallMs = 1741944605000;

// The writer puts its output under assets/exports relative to the current folder, so the fixture
// must change into the temporary folder for the files to land there.
class DocumentWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library may keep the old zone until it is told to read TZ again; without this, the
    // hour in the file names could follow the machine's zone.
    tzset();
  }
  Result<std::string> write(const Json& request) { return native_document_writer(request, clock_.clock()); }
  // Passing an error code makes a missing folder yield an empty list instead of an exception. The
  // names are sorted because a directory is listed in no particular order.
  std::vector<std::string> exported() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "assets/exports", ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order matters: `cwd_` is built from `dir_`, and it is destroyed first, so the process has
  // left the folder by the time the folder goes.
  testing::TempDir dir_;
  testing::ScopedCwd cwd_{dir_.path()};
  FakeClock clock_{kWallMs};
};

TEST_F(DocumentWriterTest, AnswersWithTheFileItWrote) {
  struct Case {
    const char* name;
    Json request;
    const char* want;
  };
  // The expected names depend on the order of the rows, because the clock moves one second after
  // each: the stamps run from 093005 to 093008. A format that is not a string, or a request that
  // is not an object, falls back to PDF.
  const Case cases[] = {
      {"empty request: an empty PDF", Json::object(),
       R"({"status":"success","artifacts":[{"path":"assets/exports/report_20250314_093005.pdf","kind":"pdf"}]})"},
      {"format in capitals", Json{{"format", "DOCX"}},
       R"({"status":"success","artifacts":[{"path":"assets/exports/report_20250314_093006.docx","kind":"docx"}]})"},
      {"a number is no format", Json{{"format", 7}},
       R"({"status":"success","artifacts":[{"path":"assets/exports/report_20250314_093007.pdf","kind":"pdf"}]})"},
      {"not an object: every default", Json::array({"format", "csv"}),
       R"({"status":"success","artifacts":[{"path":"assets/exports/report_20250314_093008.pdf","kind":"pdf"}]})"},
  };
  for (const auto& c : cases) {
    auto got = write(c.request);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
    const std::string path = Json::parse(*got)["artifacts"][0]["path"];
    EXPECT_GT(fs::file_size(dir_ / path), 0u) << c.name;
    clock_.advance_ms(1000);
  }
}

// The format is lowercased but not trimmed, so "pdf " with its trailing space is refused, and so
// is one ending in a no-break space. The folder is made before the format is checked, which is why
// it exists afterwards but holds nothing.
TEST_F(DocumentWriterTest, RefusesUnknownFormatsAfterMakingTheFolder) {
  for (const char* format : {"txt", "pdf ", "PDF\u00a0"}) {
    auto got = write(Json{{"format", format}});
    ASSERT_FALSE(got) << format;
    EXPECT_EQ(got.error().message().rfind("Unsupported format: ", 0), 0u);
  }
  EXPECT_EQ(write(Json{{"format", "TXT"}}).error().message(), "Unsupported format: txt");
  EXPECT_TRUE(fs::is_directory(dir_ / "assets/exports"));
  EXPECT_TRUE(exported().empty());
}

// The clock stands still, so the three reports compete for one time stamp. The second workbook
// gets the suffix _2, while the CSV keeps the plain name because its extension already sets it
// apart.
TEST_F(DocumentWriterTest, ReportsInTheSameSecondKeepTheirOwnFiles) {
  auto first = write(Json{{"format", "xlsx"}, {"headers", {"Run"}}, {"data", {{"one"}}}});
  auto second = write(Json{{"format", "xlsx"}, {"headers", {"Run"}}, {"data", {{"two"}}}});
  auto third = write(Json{{"format", "csv"}, {"headers", {"Run"}}});
  ASSERT_TRUE(first && second && third);
  const std::string p1 = Json::parse(*first)["artifacts"][0]["path"];
  const std::string p2 = Json::parse(*second)["artifacts"][0]["path"];
  EXPECT_EQ(p1, "assets/exports/report_20250314_093005.xlsx");
  EXPECT_EQ(p2, "assets/exports/report_20250314_093005_2.xlsx");
  EXPECT_EQ(Json::parse(*third)["artifacts"][0]["path"], "assets/exports/report_20250314_093005.csv");
  // A2 is the first data cell below the header. Reading both files back shows that the second
  // report did not overwrite the first.
  const char* cell = "import openpyxl,sys\nprint(openpyxl.load_workbook(sys.argv[1]).active['A2'].value)\n";
  EXPECT_EQ(testing::run_python(cell, dir_ / p1).out, "one\n");
  EXPECT_EQ(testing::run_python(cell, dir_ / p2).out, "two\n");
}

// The title the model writes inside the content is report text, never part
// of the file's name or place.
TEST_F(DocumentWriterTest, TheContentTitleNeverNamesTheFile) {
  // The titles try a parent folder, an absolute path, backslashes and a text that looks like a
  // report's own stem.
  for (const char* title : {"../x", "/tmp/owned", "..\\..\\x", "report_20250314_093005"}) {
    const Json content = {{"title", title}, {"sections", Json::array({{{"header", "A"}, {"content", "body"}}})}};
    for (const char* format : {"pdf", "docx"}) {
      auto got = write(Json{{"format", format}, {"content", content}});
      ASSERT_TRUE(got) << title << " " << format;
      const std::string path = Json::parse(*got)["artifacts"][0]["path"];
      EXPECT_EQ(path.rfind("assets/exports/report_2025", 0), 0u) << title << ": " << path;
      EXPECT_EQ(path.find(".."), std::string::npos) << path;
      EXPECT_TRUE(fs::is_regular_file(dir_ / path)) << path;
      clock_.advance_ms(1000);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "assets/x.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "assets/x"));
  EXPECT_FALSE(fs::exists("/tmp/owned.pdf"));
  // Looks for strays under names the checks above did not think of.
  for (const auto& entry : fs::directory_iterator(dir_ / "assets")) {
    EXPECT_EQ(entry.path().filename(), "exports");
  }
}

// The header 3 is skipped, not turned into text. That leaves two headers for the two-field row,
// giving "Name,Age" above "Ann,31". The title counts inside `content` alone, so the one at the top
// level leaves no trace in the file.
TEST_F(DocumentWriterTest, ReadsOnlyStringHeadersAndTheContentKey) {
  auto got = write(Json{{"format", "csv"},
                        {"headers", {"Name", 3, "Age"}},
                        {"data", Json::parse(R"([["Ann", "31"]])")},
                        {"title", "ignored at the top level"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(dir_.read("assets/exports/report_20250314_093005.csv"), "Name,Age\nAnn,31\n");
}

// One content goes to both formats and the markers must be gone from both. A reference takes the
// brackets around it along but not the space before, so "plan ([E2])." reads "plan ." afterwards.
TEST_F(DocumentWriterTest, ContentReachesTheDocumentCleaned) {
  const Json content = Json::parse(R"({"title": "Site review", "sections": [
      {"header": "Findings", "content": "Output rose [E1] by 4% [Grounded ID: 7] this week."},
      {"header": "Next", "content": "Keep the plan ([E2])."}]})");
  auto pdf = write(Json{{"format", "pdf"}, {"content", content}});
  auto docx = write(Json{{"format", "docx"}, {"content", content}});
  ASSERT_TRUE(pdf && docx);
  const fs::path pdf_path = dir_ / Json::parse(*pdf)["artifacts"][0]["path"].get<std::string>();
  const fs::path docx_path = dir_ / Json::parse(*docx)["artifacts"][0]["path"].get<std::string>();

  // The final "-" makes pdftotext print to standard output, where run_command can collect it. The
  // PDF is checked line by line, since its spacing depends on layout, while the DOCX paragraphs
  // below are compared whole, blank ones included.
  auto text = testing::run_command("pdftotext " + testing::quote_arg(pdf_path.string()) + " -");
  ASSERT_EQ(text.status, 0);
  for (const char* line :
       {"# Site review", "## Findings", "Output rose by 4% this week.", "## Next", "Keep the plan ."}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << " not in:\n" << text.out;
  }
  EXPECT_EQ(text.out.find("[E"), std::string::npos);

  auto paragraphs = testing::run_python(
      "import docx,sys\nfor p in docx.Document(sys.argv[1]).paragraphs: print(p.text)\n", docx_path);
  EXPECT_EQ(paragraphs.out,
            "# Site review\n\n## Findings\n\nOutput rose by 4% this week.\n\n## Next\n\nKeep the plan .\n");
}

// Covers a workbook refused for its content, a report cancelled from the start and a folder that
// cannot be made. The clock is not advanced, so any name left behind would push the next report to
// a _2 name.
TEST_F(DocumentWriterTest, FailuresAreTextsAndLeaveNoEmptyFile) {
  // A workbook refused before saving writes nothing, and the name is not left taken.
  auto too_long = write(Json{{"format", "xlsx"}, {"headers", {std::string(32768, 'x')}}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_TRUE(exported().empty());

  // A cancelled report leaves neither its name nor its working file, in every
  // format; the next report still gets the first name.
  const std::atomic<bool> cancelled{true};
  for (const char* format : {"pdf", "docx", "xlsx", "csv"}) {
    auto stopped =
        native_document_writer(Json{{"format", format}, {"content", "Owls"}, {"data", {{"a"}}}, {"headers", {"h"}}},
                               clock_.clock(), &cancelled);
    ASSERT_FALSE(stopped) << format;
    EXPECT_EQ(stopped.error().message(), kReportCancelled) << format;
    // The streamed part is evaluated only when the check fails, that is when the list has an
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(exported().empty()) << format << ": " << exported().front();
  }
  auto written = write(Json{{"format", "csv"}, {"headers", {"h"}}});
  ASSERT_TRUE(written);
  EXPECT_EQ(exported(), (std::vector<std::string>{"report_20250314_093005.csv"}));

  // With a plain file named assets in the way, the exports folder cannot be created.
  fs::remove_all(dir_ / "assets");
  dir_.write("assets", "a file where the folder should be");
  auto no_folder = write(Json::object());
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(no_folder.error().message().empty());
  // The absence of a brace shows that the error is plain text and not a JSON answer.
  EXPECT_EQ(no_folder.error().message().find('{'), std::string::npos);
}

}  // namespace
}  // namespace kestrune::tools
