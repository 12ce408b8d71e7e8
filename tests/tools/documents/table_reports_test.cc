/*
 * Checks the XLSX and CSV writers on the same kind of input: a header list and a JSON array of
 * rows. Results are written to a temporary folder and read back through openpyxl or Python's csv
 * module, so the tests judge what another program sees; CSV files are also compared as raw text.
 * The two writers differ on purpose-built edge cases: the sheet leaves gaps where rows are odd,
 * while the CSV requires equal field counts and stops at the first mismatch.
 */
#include "tools/documents/report_writers.h"

#include "consumers.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace kestrune::tools {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Every cell of the active sheet as "A1=<repr>" lines, then the sheet name.
constexpr const char* kDumpSheet = R"(import openpyxl, sys
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            print(f"{c.coordinate}={c.value!r}")
print("sheet=" + ws.title + " sheets=" + str(len(wb.sheetnames)))
)";

// Every record as a Python list, one a line.
constexpr const char* kDumpCsv = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for rec in csv.reader(f):
        print(repr(rec))
)";

const std::vector<std::string> kNameAge = {"Name", "Age"};
// Mixes a text number, a real number, a row that is no array and a row that is too short.
const Json kMixedRows = Json::parse(R"([["Ann", "31"], ["Bob", 42], "note", ["Cy"]])");

// Cells keep the position of their row in the input: "note" is no array, so sheet row 4 stays
// empty and "Cy" lands in A5. The text "31" remains text and 42 becomes a number.
TEST(XlsxReport, WritesCellsWhereTheRowsPutThem) {
  testing::TempDir dir;
  auto name = write_xlsx_report(dir.path(), "report_x", kNameAge, kMixedRows);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "report_x.xlsx");
  auto dump = testing::run_python(kDumpSheet, dir / *name);
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_EQ(dump.out, "A1='Name'\nB1='Age'\nA2='Ann'\nB2='31'\nA3='Bob'\nB3=42\nA5='Cy'\nsheet=Sheet1 sheets=1\n");

  // Row 1 stays reserved for headers even when there are none, so the data starts at A2. The empty
  // string writes no cell, which leaves D2 out of the dump.
  auto special =
      write_xlsx_report(dir.path(), "special", {}, Json::parse(R"([["a,b", "say \"hi\"", "two\nlines", "", 5]])"));
  ASSERT_TRUE(special);
  EXPECT_EQ(testing::run_python(kDumpSheet, dir / *special).out,
            "A2='a,b'\nB2='say \"hi\"'\nC2='two\\nlines'\nE2=5\nsheet=Sheet1 sheets=1\n");

  auto empty = write_xlsx_report(dir.path(), "empty", {}, Json::array());
  ASSERT_TRUE(empty);
  EXPECT_EQ(testing::run_python(kDumpSheet, dir / *empty).out, "sheet=Sheet1 sheets=1\n");
}

// The limits apply to cells that are really written. Empty values write nothing, so they pass at
// positions where a text or number is refused.
TEST(XlsxReport, RefusesWhatExcelCannotHoldAndWritesNothing) {
  testing::TempDir dir;
  const std::string kLimits = "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
  std::vector<std::string> wide(16385, "h");
  Json deep = Json::array();
  // After 1,048,575 nulls the next row has index 1,048,575. With row 1 kept for headers it falls
  // on sheet row 1,048,577, one past the limit.
  for (int i = 0; i < 1'048'575; ++i) deep.push_back(nullptr);
  deep.push_back(Json::array({"x"}));
  // The copies differ from `deep` in the last row alone, so the outcome depends on what that one
  // row holds.
  Json deep_but_empty = deep;
  deep_but_empty.back() = Json::array({nullptr, "", Json::object(), Json::array()});
  Json deep_number = deep;
  deep_number.back() = Json::array({5});

  struct Case {
    const char* name;
    std::vector<std::string> headers;
    Json rows;
    std::string want;  // empty: success
  };
  const Case cases[] = {
      {"16,385 headers", wide, Json::array(), kLimits},
      {"16,385 empty headers never reach the check", std::vector<std::string>(16385, ""), Json::array(), ""},
      {"a text in row 1,048,577", {}, deep, kLimits},
      {"empty cells in row 1,048,577", {}, deep_but_empty, ""},
      {"a number in row 1,048,577", {}, deep_number, kLimits},
      {"32,768 characters",
       {std::string(32768, 'x')},
       Json::array(),
       "String exceeds Excel's limit of 32,767 characters."},
      {"32,767 characters of two bytes each",
       {},
       Json::array({Json::array({[] {
         // Builds 32,767 characters that take 65,534 bytes in UTF-8; their acceptance shows that
         // the limit counts characters, not bytes.
         std::string s;
         for (int i = 0; i < 32767; ++i) s += "\u00e9";
         return s;
       }()})}),
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A stem of its own for each row keeps a file from an earlier success out of the existence
    // check below.
    const std::string stem = "case" + std::to_string(n++);
    auto got = write_xlsx_report(dir.path(), stem, c.headers, c.rows);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_FALSE(fs::exists(dir / (stem + ".xlsx"))) << c.name;
  }
}

// A comma, a quote, a line feed or a carriage return puts a field in quotes, and quotes inside it
// are doubled. Other fields stay bare, including "ü" and the empty ones, so ["", null] is written
// as a single comma.
TEST(CsvReport, QuotesOnlyWhatNeedsItAndRoundTrips) {
  testing::TempDir dir;
  const Json rows = Json::parse(R"([["a,b", "say \"hi\""], ["two\nlines", "cr\rhere"], ["", null], ["plain", "ü"]])");
  auto name = write_csv_report(dir.path(), "report_q", {"Text", "More"}, rows);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "report_q.csv");
  EXPECT_EQ(dir.read(*name), "Text,More\n\"a,b\",\"say \"\"hi\"\"\"\n\"two\nlines\",\"cr\rhere\"\n,\nplain,ü\n");
  // The raw comparison pins the bytes; this one shows that an independent reader gets the original
  // values back.
  auto back = testing::run_python(kDumpCsv, dir / *name);
  EXPECT_EQ(back.status, 0) << back.out;
  EXPECT_EQ(back.out,
            "['Text', 'More']\n['a,b', 'say \"hi\"']\n['two\\nlines', 'cr\\rhere']\n['', '']\n['plain', 'ü']\n");
}

// Model output or a web page may put a formula into a cell; a spreadsheet
// opening the report would run it.
TEST(CsvReport, CellsThatWouldRunAsFormulasGetAnApostrophe) {
  // A cell starting with =, +, -, @, a tab or a carriage return gets the apostrophe unless it is a
  // plain number: "-5" and "-1e5" stay, "-2+3" and a lone "-" do not. The apostrophe is added
  // before quoting and so ends up inside the quotes, as the HYPERLINK row shows.
  struct Case {
    const char* cell;
    const char* written;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"-", "'-"},
      {"+", "'+"},
      {"-5", "-5"},
      {"+3.25", "+3.25"},
      {"-1e5", "-1e5"},
      {"-.5", "-.5"},
      {"12", "12"},
      {"a=b", "a=b"},
      {"'=already", "'=already"},
  };
  testing::TempDir dir;
  Json rows = Json::array();
  std::string want = "Cell\n";
  for (const auto& c : cases) {
    rows.push_back(Json::array({c.cell}));
    // The rows share one file, so the expected text grows in step with the input and is compared
    // in one go.
    want += std::string(c.written) + "\n";
  }
  auto name = write_csv_report(dir.path(), "report_f", {"Cell"}, rows);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(dir.read(*name), want);
  // Headers are cells too.
  auto header = write_csv_report(dir.path(), "report_h", {"=1+1"}, Json::array());
  ASSERT_TRUE(header);
  EXPECT_EQ(dir.read(*header), "'=1+1\n");
}

// The field count of a record is compared with the one before, the headers being the first record.
// A record with no fields, or with one empty field, is written as "" so that it does not look like
// a blank line.
TEST(CsvReport, EmptyRecordsAndFieldCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    const char* rows;
    const char* file;
    const char* error;  // nullptr: success
  };
  // In "rows without headers" the empty header record writes "" and a line feed, then a,b follows
  // with 2 fields against 0. The error comes after the fields are written but before their line
  // end, so the file stops at "a,b" with no final line feed. The text "note" in the first row set
  // is skipped without a record.
  const Case cases[] = {
      {"mixed rows stop at the short one", kNameAge, R"([["Ann", "31"], ["Bob", 42], "note", ["Cy"]])",
       "Name,Age\nAnn,31\nBob,42\nCy", "CSV error: found record with 1 fields, but the previous record has 2 fields"},
      {"nothing at all", {}, "[]", "\"\"\n", nullptr},
      {"rows without headers",
       {},
       R"([["a", "b"]])",
       "\"\"\na,b",
       "CSV error: found record with 2 fields, but the previous record has 0 fields"},
      {"empty row under no headers", {}, "[[]]", "\"\"\n\"\"\n", nullptr},
      {"empty row under headers",
       {"H"},
       "[[]]",
       "H\n\"\"",
       "CSV error: found record with 0 fields, but the previous record has 1 fields"},
      {"one empty field", {"H"}, R"([[""], [null], [{}]])", "H\n\"\"\n\"\"\n\"\"\n", nullptr},
  };
  testing::TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string stem = "case" + std::to_string(n++);
    auto got = write_csv_report(dir.path(), stem, c.headers, Json::parse(c.rows));
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    }
    // The file is compared after failures as well, which pins the part already written when the
    // error came.
    EXPECT_EQ(dir.read(stem + ".csv"), c.file) << c.name;
  }
}

// A model writes its figures as JSON numbers: the sheet keeps them as numbers
// and the CSV as the shortest text that reads back as the same value, both
// as a spreadsheet program reads the files.
TEST(TableReports, NumberAndBooleanCellsKeepTheirValues) {
  // One JSON row is checked through both writers, with the CSV seen as parsed and as raw text.
  struct Case {
    const char* row;
    const char* sheet;  // the reader's cells of row 2
    const char* csv;    // the reader's second record
    const char* line;   // the second line of the file
  };
  // Trailing zeros go, so 2.50 reads 2.5 and 1817.0 reads 1817, and 4294967296 is kept whole
  // although it exceeds 32 bits. Null, objects, arrays and empty text leave no cell in the sheet
  // but still hold their place in the CSV: the last row becomes ",,,0".
  const Case cases[] = {
      {R"([1817, "Draisine", true, null])", "A2=1817\nB2='Draisine'\nC2=True\n", "['1817', 'Draisine', 'TRUE', '']",
       "1817,Draisine,TRUE,"},
      {R"([-3, 0.1, 2.50, false])", "A2=-3\nB2=0.1\nC2=2.5\nD2=False\n", "['-3', '0.1', '2.5', 'FALSE']",
       "-3,0.1,2.5,FALSE"},
      {R"([1e21, 1817.0, -0.000001, 4294967296])", "A2=1e+21\nB2=1817\nC2=-1e-06\nD2=4294967296\n",
       "['1e+21', '1817', '-1e-06', '4294967296']", "1e+21,1817,-1e-06,4294967296"},
      {R"([{"a": 1}, [2], "", 0])", "D2=0\n", "['', '', '', '0']", ",,,0"},
  };
  testing::TempDir dir;
  const std::vector<std::string> headers = {"A", "B", "C", "D"};
  int n = 0;
  for (const auto& c : cases) {
    const std::string stem = "case" + std::to_string(n++);
    const Json rows = Json::array({Json::parse(c.row)});
    // Both writers get the same stem; their extensions keep the two files apart.
    auto sheet = write_xlsx_report(dir.path(), stem, headers, rows);
    ASSERT_TRUE(sheet) << c.row << ": " << sheet.error().message();
    auto cells = testing::run_python(kDumpSheet, dir / *sheet);
    EXPECT_EQ(cells.out, std::string("A1='A'\nB1='B'\nC1='C'\nD1='D'\n") + c.sheet + "sheet=Sheet1 sheets=1\n")
        << c.row;
    auto csv = write_csv_report(dir.path(), stem, headers, rows);
    ASSERT_TRUE(csv) << c.row << ": " << csv.error().message();
    EXPECT_EQ(dir.read(*csv), std::string("A,B,C,D\n") + c.line + "\n") << c.row;
    auto records = testing::run_python(kDumpCsv, dir / *csv);
    EXPECT_EQ(records.out, std::string("['A', 'B', 'C', 'D']\n") + c.csv + "\n") << c.row;
  }
}

// The writers do not create missing folders. Both report the system's bare text, with no path or
// prefix added, so a caller sees the same message for either format.
TEST(TableReports, UnwritableFolderGivesTheSystemsMessage) {
  testing::TempDir dir;
  const fs::path missing = dir / "no/such/folder";
  auto csv = write_csv_report(missing, "r", {"a"}, Json::array());
  ASSERT_FALSE(csv);
  EXPECT_EQ(csv.error().message(), "No such file or directory");
  auto xlsx = write_xlsx_report(missing, "r", {"a"}, Json::array());
  ASSERT_FALSE(xlsx);
  EXPECT_EQ(xlsx.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace kestrune::tools
