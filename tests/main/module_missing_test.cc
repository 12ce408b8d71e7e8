// The program's modules as the loader finds them. This binary links none of
// them and none lies beside it, so chart and PDF requests meet the failure a
// broken installation would give: a readable error, not a crash.
#include "engine/document_text.h"
#include "fixtures/temp_dir.h"
#include "platform/module.h"
#include "tools/charts/render_chart.h"
#include "tools/documents/document_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace kestrune {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Modules, MissingModulesAreReadableErrors) {
  auto svg = tools::render_chart({"bar", "Sales", {"Q1", "Q2"}, {1, 2}});
  ASSERT_FALSE(svg);
  EXPECT_THAT(svg.error().message(), StartsWith("the module libkestrune-charts.so could not be loaded: "));
  EXPECT_THAT(svg.error().message(), HasSubstr("cannot open shared object file"));

  testing::TempDir dir;
  std::ofstream(dir / "report.pdf") << "%PDF-1.4\n%%EOF\n";
  auto text = engine::pdf_text(dir / "report.pdf");
  ASSERT_FALSE(text);
  EXPECT_THAT(text.error().message(), StartsWith("the module libkestrune-pdf.so could not be loaded: "));

  auto report = tools::native_document_writer(nlohmann::ordered_json{{"format", "csv"}, {"content", "x"}});
  ASSERT_FALSE(report);
  EXPECT_THAT(report.error().message(), StartsWith("the module libkestrune-documents.so could not be loaded: "));
  // A second request tries again and fails the same way.
  EXPECT_FALSE(tools::render_chart({"bar", "Sales", {"Q1"}, {1}}));
}

TEST(Modules, ObjectsAlreadyLoadedAreUsedAndMissingEntriesNamed) {
  auto found = platform::module_symbol("libc.so.6", "strlen");
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_NE(*found, nullptr);
  auto missing = platform::module_symbol("libc.so.6", "kestrune_no_such_entry");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), StartsWith("the module libc.so.6 has no kestrune_no_such_entry: "));
}

}  // namespace
}  // namespace kestrune
