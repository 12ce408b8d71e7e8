// Session keys, the context message's exact layout and image previews.
#include "screens/workspace/context_message.h"
#include "screens/workspace/image_preview.h"
#include "screens/workspace/workspace_selection.h"
#include "screens/workspace/workspace_state.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrune::screens {
namespace {

// The label contains quotes so that the JSON escaping is exercised. Domain and content type stay
// unset and have to appear as null.
backend::ArtifactRecord artifact(int64_t id, std::optional<std::string> content) {
  backend::ArtifactRecord a;
  a.id = id;
  a.label = "Notes \"v2\"";
  a.kind = "document";
  a.file_path = "assets/exports/n.pdf";
  a.content = std::move(content);
  return a;
}

// The key joins the kind and the id, so work item 7 and artifact 7 can be open together. Pushing
// work item 7 a second time returns its key but adds no entry: three pushes, two entries.
TEST(WorkspaceSelection, KeysAndPush) {
  std::vector<WorkspaceSelection> open;
  EXPECT_EQ(push_workspace_selection(open, WorkspaceSelection::work_item(7)), "work-item:7");
  EXPECT_EQ(push_workspace_selection(open, WorkspaceSelection::artifact(7)), "artifact:7");
  EXPECT_EQ(push_workspace_selection(open, WorkspaceSelection::work_item(7)), "work-item:7");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(workspace_selection_key(WorkspaceSelection::artifact(-3)), "artifact:-3");
}

TEST(PendingUserMessage, GivesWayOnlyToAStoredCopyListedWithAllItsFiles) {
  const auto message = [](int64_t id, size_t files) {
    backend::MessageRecord m;
    m.id = id;
    m.attachments.resize(files);
    return m;
  };
  // The pending message carries a provisional id of -1 and two files; the last field, the id of
  // the stored row, is empty until the write has returned.
  PendingUserMessage pending{message(-1, 2), 1, std::nullopt};
  EXPECT_FALSE(stored_copy_listed(pending, {message(5, 2)}));  // not written yet
  pending.stored_id = 5;
  EXPECT_FALSE(stored_copy_listed(pending, {message(4, 2)}));
  EXPECT_FALSE(stored_copy_listed(pending, {message(5, 0)}));  // written, its files not yet
  EXPECT_FALSE(stored_copy_listed(pending, {message(5, 1)}));
  // Both conditions meet: a listed message has the stored id 5, and it lists 2 files like the
  // pending one. Showing it any earlier would make the attachments vanish for a moment.
  EXPECT_TRUE(stored_copy_listed(pending, {message(4, 0), message(5, 2)}));
}

TEST(BuildContextMessage, Layouts) {
  // With no artifact and no work item the text is returned untouched, outer blanks included. It is
  // trimmed only when a context block follows, as the next case shows.
  EXPECT_EQ(build_context_message("  hi \n", {}, std::nullopt), "  hi \n");

  EXPECT_EQ(build_context_message("  hi  ", {artifact(5, std::nullopt)}, std::nullopt),
            "hi\n\nARTIFACT_CONTEXT:\n[[ARTIFACT_REF:{\"id\":5,\"label\":\"Notes \\\"v2\\\"\",\"kind\":\"document\","
            "\"domain\":null,\"file_path\":\"assets/exports/n.pdf\",\"content_type\":null,\"content_excerpt\":null}]]");

  std::string sixty;
  // Tabs and newlines alternate between the 60 words, so the excerpt has to reduce both to single
  // spaces.
  for (int i = 0; i < 60; ++i) sixty += "w" + std::to_string(i) + (i % 2 ? "\t" : "\n");
  backend::WorkItemRecord wi;
  wi.id = 9;
  wi.title = "Line\nbreak";
  wi.status = "todo";
  wi.surface_kind = "chat";
  wi.prompt = "Do it";
  // The user's text is blank and trims to nothing, yet the two newlines before the block remain,
  // so the message starts with them.
  const std::string out = build_context_message(" \t", {artifact(1, sixty), artifact(2, "  ")}, wi);
  EXPECT_EQ(out.substr(0, 21), "\n\nARTIFACT_CONTEXT:\n[");
  EXPECT_NE(out.find("\"content_excerpt\":\"w0 w1 w2"), std::string::npos);
  // The excerpt ends at w47, that is after 48 words, and the quote follows directly with no mark
  // for the cut. References of the same block are separated by one newline.
  EXPECT_NE(out.find("w47\"}]]\n[[ARTIFACT_REF:{\"id\":2"), std::string::npos);
  // Content of only blanks gives an empty excerpt, whereas missing content gives null.
  EXPECT_NE(out.find("\"content_excerpt\":\"\"}]]\n\nWORK_ITEM_CONTEXT:\n[[WORK_ITEM_REF:{\"id\":9,\"title\":"
                     "\"Line\\nbreak\",\"brief\":null,\"status\":\"todo\",\"surface_kind\":\"chat\","
                     "\"assigned_domain\":null,\"prompt\":\"Do it\"}]]"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("w48"), std::string::npos);
}

TEST(ImagePreview, OnlyNonEmptyProducedImagesGiveADataUrl) {
  testing::TempDir dir;
  dir.write("assets/exports/shot.png", "PNG!");
  dir.write("assets/exports/empty.png", "");
  dir.write("elsewhere/secret.png", "nope");
  // Relative paths are resolved against these roots and not the working folder, which this test
  // never changes.
  const platform::ProducedFileRoots roots{dir.path(), dir / "runtime"};
  const std::string shot = (dir / "assets/exports/shot.png").string();
  // The kind is matched by exact case, so "Image" gives nothing. Location is judged after ".." is
  // resolved: the path that starts in assets/exports but climbs out is refused like the direct
  // one. "PNG!" is 4 bytes and becomes the 8 characters "UE5HIQ==".
  struct Case {
    std::string kind;
    std::optional<std::string> path;
    std::string mime;
    std::optional<std::string> want;
  } cases[] = {
      {"image", shot, "image/png", "data:image/png;base64,UE5HIQ=="},
      {"image", "assets/exports/shot.png", "", "data:;base64,UE5HIQ=="},
      {"Image", shot, "image/png", std::nullopt},
      {"file", shot, "image/png", std::nullopt},
      {"image", std::nullopt, "image/png", std::nullopt},
      {"image", "assets/exports/empty.png", "image/png", std::nullopt},
      {"image", "assets/exports/missing.png", "image/png", std::nullopt},
      {"image", (dir / "elsewhere/secret.png").string(), "image/png", std::nullopt},
      {"image", "assets/exports/../../elsewhere/secret.png", "image/png", std::nullopt},
      {"image", "/dev/zero", "image/png", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image_preview_data_url(c.kind, c.path, c.mime, roots), c.want) << c.kind << " " << c.path.value_or("-");
  }
  // A preview reads at most 20 MB.
  for (const uintmax_t size : {kMaxImagePreviewBytes, kMaxImagePreviewBytes + 1}) {
    dir.write("assets/exports/big.png", "P");
    // One byte is written and the file is then stretched to the wanted size, which avoids building
    // 20 MB in memory. The limit itself is still accepted; one byte more is not.
    std::filesystem::resize_file(dir / "assets/exports/big.png", size);
    const auto url = image_preview_data_url("image", "assets/exports/big.png", "image/png", roots);
    EXPECT_EQ(url.has_value(), size == kMaxImagePreviewBytes) << size;
  }
  EXPECT_EQ(preview_mime_type(std::nullopt), "image/png");
  // Only an absent type falls back to PNG. An empty one is kept, which is how a URL beginning
  // "data:;base64," comes about.
  EXPECT_EQ(preview_mime_type(std::string()), "");
  EXPECT_EQ(preview_mime_type(std::string("image/jpeg")), "image/jpeg");
}

}  // namespace
}  // namespace kestrune::screens
