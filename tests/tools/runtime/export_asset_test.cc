/*
 * Runs export_asset on a file in one temporary directory with a second one as download target, and
 * compares the whole JSON answer and the error texts.
 */
#include "tools/runtime/export_asset.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune::tools {
namespace {

using testing::TempDir;

class Exports : public ::testing::Test {
 protected:
  void SetUp() override { work.write("kestrune_files/notes.txt", "notes"); }
  TempDir work;
  TempDir downloads;
  // Must stay declared after work: members are built in declaration order, and this initializer
  // reads work.
  platform::ProducedFileRoots roots{work.path(), work / "runtime"};
};

TEST_F(Exports, ExportAssetAnswersInItsKeyOrderAndNamesMissingInput) {
  nlohmann::ordered_json input = {{"input", R"({"path": "///kestrune_files/notes.txt"})"}};
  // The test creates neither new nor folder, so success depends on the tool making the target
  // directory.
  auto r = export_asset(input, roots, downloads / "new" / "folder");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, R"({"status":"success","message":"File exported to Downloads: notes.txt","destination":")" +
                    (downloads / "new/folder/notes.txt").string() + "\"}");
  // A path that is not a string counts as missing.
  auto missing = export_asset({{"path", 5}}, roots, downloads.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Tool 'export_asset' failed: Missing 'path' to export.");
  missing = export_asset({{"path", "///nope.txt"}}, roots, downloads.path());
  EXPECT_EQ(missing.error().message(), "Tool 'export_asset' failed: Source asset not found: nope.txt");
}

}  // namespace
}  // namespace kestrune::tools
