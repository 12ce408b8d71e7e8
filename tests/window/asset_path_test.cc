/*
 * Checks how a request path becomes a file under the assets folder, and which MIME type goes with
 * it. The fixture builds a small tree for each test: real files, one file beside the folder, and
 * symlinks that stay inside or lead out. One table lists requests that must resolve to a canonical
 * path and type, the other requests that must be refused. The last test checks the lookup by
 * extension alone and needs no files.
 */
#include "window/asset_path.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrune::window {
namespace {

namespace fs = std::filesystem;

class AssetPath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "ui");
    fs::create_directories(root() / "fonts");
    tmp.write("assets/index.html", "<!doctype html>");
    tmp.write("assets/main.css", "body{}");
    tmp.write("assets/ui/runtime.js", "1");
    tmp.write("assets/my file.css", "x");
    tmp.write("secret.txt", "outside");
    fs::create_symlink(tmp / "secret.txt", root() / "escape.txt");
    fs::create_symlink(root() / "main.css", root() / "alias.css");
    fs::create_directory_symlink(tmp.path(), root() / "up");
  }
  fs::path root() const { return tmp / "assets"; }
  testing::TempDir tmp;
};

TEST_F(AssetPath, ServesTheBootPageAndFilesOfTheFolder) {
  struct Case {
    const char* request;
    const char* file;
    const char* mime;
  };
  const Case cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"/assets/main.css", "main.css", "text/css; charset=utf-8"},
      {"/assets/main.css?v=2#top", "main.css", "text/css; charset=utf-8"},
      {"/assets/ui/runtime.js", "ui/runtime.js", "text/javascript; charset=utf-8"},
      {"/assets/my%20file.css", "my file.css", "text/css; charset=utf-8"},
      {"/assets/alias.css", "main.css", "text/css; charset=utf-8"},  // a symlink that stays inside
  };
  for (const auto& c : cases) {
    auto found = resolve_asset(root(), c.request);
    ASSERT_TRUE(found) << c.request << ": " << found.error().to_string();
    // canonical follows symlinks, so the request for alias.css has to yield the path of main.css.
    EXPECT_EQ(found->path, fs::canonical(root() / c.file)) << c.request;
    EXPECT_EQ(found->mime, std::string_view(c.mime)) << c.request;
  }
}

TEST_F(AssetPath, RefusesEverythingThatLeavesTheFolderOrIsNoFile) {
  // /assets/ui/../main.css would end inside the folder and is still refused: dot segments are
  // rejected, not resolved. main.css is a real file, but its address needs the /assets/ prefix.
  const char* refused[] = {
      "/assets/../secret.txt",
      "/assets/%2e%2e/secret.txt",
      "/assets/%2E%2E%2Fsecret.txt",
      "/assets/ui/../main.css",
      "/assets/./main.css",
      "/assets//main.css",
      "/assets/ui\\..\\main.css",
      "/assets/main.css%00.png",
      "/assets/bad%zzescape",
      "/assets/trailing%2",
      "/assets/escape.txt",     // symlink to a file outside
      "/assets/up/secret.txt",  // directory symlink leading outside
      "/assets/ui",             // a folder
      "/assets/missing.css",
      "/assets/",
      "/main.css",
      "/secret.txt",
      "",
  };
  for (const char* request : refused) {
    EXPECT_FALSE(resolve_asset(root(), request)) << request;
  }
}

TEST(AssetMime, KnowsTheTypesThePageLoads) {
  EXPECT_EQ(mime_type_for("a.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("a.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for("a.png"), "image/png");
  EXPECT_EQ(mime_type_for("a.unknown"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace kestrune::window
