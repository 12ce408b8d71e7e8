/*
 * Checks how lines of an assistant message that name produced files become attachment rows. Most
 * fixture tests lay out real files, add a message through add_message and read the rows back with
 * load_messages, while one calls record_named_attachments directly to choose the message id. Files
 * under assets/exports stay in place and get a path with a leading slash; those from
 * kestrune_files or the runtime folder are copied under a name that carries the message id. The
 * last test covers the text handling alone, without files.
 */
#include "backend/attachment_recorder.h"

#include "backend/conversations.h"
#include "fixtures/test_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrune::backend {
namespace {

namespace fs = std::filesystem;

struct Row {
  std::string filename;  // "{id}" stands for the message id
  std::string file_path;
  std::string content_type;
};

class AttachmentRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    put("work/assets/exports/chart.png", "PNG");
    put("work/assets/exports/report.PDF", "PDF");
    put("work/kestrune_files/plot.png", "plot");
    put("work/kestrune_files/a.csv", "a,b");
    put("work/kestrune_files/My Report.docx", "docx");
    put("runtime/artifacts/desktop-1.png", "snap");
    // This file and outside/notes.pdf sit inside the work folder but outside the produced folders.
    // Their bodies are unlike all the others, so a stray copy can be recognised by content.
    put("work/secret.txt", "top secret");
    put("work/outside/notes.pdf", "outside");
    // A folder whose name ends like an image passes a check on the suffix, so only a look at the
    // file type can turn it down.
    fs::create_directories(store.dir() / "work/assets/exports/folder.png");
    // The link itself lies in the exports folder but its target does not, so the path has to be
    // judged after links are resolved.
    fs::create_symlink(store.dir() / "work/outside/notes.pdf", store.dir() / "work/assets/exports/link.pdf");
    // Beyond the size cap, without writing 100 MiB.
    const fs::path big = store.dir() / "work/kestrune_files/huge.zip";
    // resize_file needs an existing file, so one byte is written first. The temporary stream
    // closes at the end of the statement, before the resize to one byte past the cap.
    std::ofstream(big).put('x');
    fs::resize_file(big, platform::kMaxProducedFileBytes + 1);
  }

  void put(const std::string& rel, const std::string& body) {
    const fs::path p = store.dir() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << body;
  }

  // Each call makes its own conversation, so the message at index 0 is the one just added and rows
  // from earlier cases cannot mix in. The id is handed out because the names of copies contain it.
  std::vector<AttachmentRecord> record(const std::string& role, const std::string& content, int64_t* id = nullptr) {
    auto c = create_conversation(store.conn(), "T");
    EXPECT_TRUE(c);
    auto m = add_message(store.conn(), *c, role, content, false, roots);
    EXPECT_TRUE(m);
    if (id) *id = *m;
    auto messages = load_messages(store.conn(), *c);
    EXPECT_TRUE(messages);
    return messages->at(0).attachments;
  }

  std::string work() const { return (store.dir() / "work").string(); }

  testing::TestStore store;
  // Built from the store's folder, so it has to be declared after the store.
  platform::ProducedFileRoots roots{store.dir() / "work", store.dir() / "runtime"};
};

TEST_F(AttachmentRecorder, MessageLinesBecomeRows) {
  struct Case {
    std::string what;
    std::string content;
    std::vector<Row> want;
  };
  // The cases share one set of files, and the message id in each copy's name keeps their copies
  // apart. When a line holds several forms, an image marker wins over a file marker, and both win
  // over a markdown image. In the full stop case the line ends in a backtick and a stop; with the
  // backtick kept, the text no longer ends in a known suffix, so there is no row.
  const std::vector<Case> cases = {
      {"image marker, asset folder kept as web path",
       "Here is the chart: [[ATTACH_IMAGE: assets/exports/chart.png ]]",
       {{"chart.png", "/assets/exports/chart.png", "image/png"}}},
      {"backslashes and ./ prefix",
       "[[ATTACH_FILE: .\\assets\\exports\\chart.png]]",
       {{"chart.png", "/assets/exports/chart.png", "image/png"}}},
      {"markdown image is copied",
       "![plot](kestrune_files/plot.png)",
       {{"assistant-{id}-plot.png", "kestrune_files/assistant-{id}-plot.png", "image/png"}}},
      {"marker wins over markdown on one line",
       "![x](kestrune_files/plot.png) and [[ATTACH_FILE: kestrune_files/a.csv]]",
       {{"assistant-{id}-a.csv", "kestrune_files/assistant-{id}-a.csv", "text/csv"}}},
      {"image marker wins over file marker",
       "[[ATTACH_FILE: kestrune_files/a.csv]] [[ATTACH_IMAGE: kestrune_files/plot.png]]",
       {{"assistant-{id}-plot.png", "kestrune_files/assistant-{id}-plot.png", "image/png"}}},
      {"empty marker falls through to the next kind",
       "[[ATTACH_IMAGE:   ]] [[ATTACH_FILE: kestrune_files/a.csv]]",
       {{"assistant-{id}-a.csv", "kestrune_files/assistant-{id}-a.csv", "text/csv"}}},
      {"bare path in a list item with backticks, suffix any case",
       "- `assets/exports/report.PDF`",
       {{"report.PDF", "/assets/exports/report.PDF", "application/pdf"}}},
      {"full stop after the backtick keeps the backtick", "- `assets/exports/report.PDF`.", {}},
      {"labels and unknown suffixes are no paths", "Files:\nnotes.md\nassets/exports/chart.png:", {}},
      {"inner spaces stay in a bare path",
       "* kestrune_files/My Report.docx;",
       {{"assistant-{id}-My Report.docx", "kestrune_files/assistant-{id}-My Report.docx",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"}}},
      {"file URL and a backslash form of one file give one row",
       "file://" + work() + "/kestrune_files/a.csv\r\n" + work() + "\\kestrune_files\\a.csv",
       {{"assistant-{id}-a.csv", "kestrune_files/assistant-{id}-a.csv", "text/csv"}}},
      {"runtime snapshots are copied",
       "[[ATTACH_IMAGE: " + (store.dir() / "runtime/artifacts/desktop-1.png").string() + "]]",
       {{"assistant-{id}-desktop-1.png", "kestrune_files/assistant-{id}-desktop-1.png", "image/png"}}},
      {"missing file", "[[ATTACH_FILE: kestrune_files/nothing.pdf]]", {}},
      {"folder does not end the recording of the files after it",
       "[[ATTACH_FILE: assets/exports/folder.png]]\n[[ATTACH_IMAGE: assets/exports/chart.png]]",
       {{"chart.png", "/assets/exports/chart.png", "image/png"}}},
      {"file outside the produced folders", "[[ATTACH_FILE: secret.txt]]\n[[ATTACH_FILE: outside/notes.pdf]]", {}},
      {"absolute system file", "[[ATTACH_FILE: /etc/passwd]]\n/etc/hostname.txt", {}},
      {"dot-dot out of the exports folder", "[[ATTACH_FILE: assets/exports/../../secret.txt]]", {}},
      {"symlink out of the exports folder", "[[ATTACH_FILE: assets/exports/link.pdf]]", {}},
      {"file beyond the size cap", "[[ATTACH_FILE: kestrune_files/huge.zip]]", {}},
      {"duplicates are recorded once",
       "[[ATTACH_IMAGE: assets/exports/chart.png]]\n![again](assets/exports/chart.png)",
       {{"chart.png", "/assets/exports/chart.png", "image/png"}}},
  };
  for (const auto& c : cases) {
    int64_t id = 0;
    const auto rows = record("assistant", c.content, &id);
    // Has to stop the test on a mismatch, because the loop below indexes the expected rows by the
    // actual count.
    ASSERT_EQ(rows.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Puts the real id in place of the four characters "{id}": with id 12,
      // "assistant-{id}-a.csv" becomes "assistant-12-a.csv". Text without the mark comes back
      // unchanged.
      auto fill = [&](std::string s) {
        if (auto at = s.find("{id}"); at != std::string::npos) s.replace(at, 4, std::to_string(id));
        return s;
      };
      EXPECT_EQ(rows[i].filename, fill(c.want[i].filename)) << c.what;
      EXPECT_EQ(rows[i].file_path, fill(c.want[i].file_path)) << c.what;
      EXPECT_EQ(rows[i].content_type, c.want[i].content_type) << c.what;
      EXPECT_EQ(rows[i].message_id, id) << c.what;
      // A path without a leading slash is relative to the work folder and names a copy, which must
      // exist there.
      if (rows[i].file_path.front() != '/') {
        EXPECT_TRUE(fs::is_regular_file(store.dir() / "work" / rows[i].file_path)) << c.what;
      }
    }
  }
  // Nothing of the secret was ever copied.
  for (const auto& e : fs::directory_iterator(store.dir() / "work/kestrune_files")) {
    // Bodies are compared instead of names, since a copy would have been renamed.
    std::ifstream in(e.path());
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(body, "top secret") << e.path();
    EXPECT_NE(body, "outside") << e.path();
  }
}

TEST_F(AttachmentRecorder, OnlyTheExactAssistantRoleRecords) {
  const std::string text = "[[ATTACH_IMAGE: assets/exports/chart.png]]";
  EXPECT_TRUE(record("user", text).empty());
  EXPECT_TRUE(record("Assistant", text).empty());
  EXPECT_EQ(record("assistant", text).size(), 1u);
}

TEST_F(AttachmentRecorder, SizeIsTheSourceSizeAndCopiesAreExact) {
  const auto rows = record("assistant", "![p](kestrune_files/plot.png)");
  ASSERT_EQ(rows.size(), 1u);
  // Four is the byte count of "plot", the body written in SetUp.
  EXPECT_EQ(rows[0].size, 4);
  std::ifstream in(store.dir() / "work" / rows[0].file_path);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, "plot");
}

TEST_F(AttachmentRecorder, AFailedCopyEndsTheRecordingButKeepsEarlierRows) {
  auto c = create_conversation(store.conn(), "T");
  ASSERT_TRUE(c);
  // Inserting the message by SQL fixes its id, so the name of the second copy is known and can be
  // blocked before recording starts. The stored content names no file; the text to record is
  // passed separately below.
  store.exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (7316, " + std::to_string(*c) +
             ", 'assistant', 'x')");
  put("work/kestrune_files/b.txt", "b");
  put("work/kestrune_files/c.txt", "c");
  // A folder where the second copy must go makes that copy fail.
  fs::create_directories(store.dir() / "work/kestrune_files/assistant-7316-b.txt");
  record_named_attachments(store.conn(), 7316,
                           "[[ATTACH_FILE: kestrune_files/a.csv]]\n[[ATTACH_FILE: kestrune_files/b.txt]]\n"
                           "[[ATTACH_FILE: kestrune_files/c.txt]]",
                           roots);
  // The a.csv row is kept, b.txt fails to copy and c.txt is never reached. A source that is itself
  // a folder behaves differently: it is skipped and the lines after it are still recorded.
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM attachments WHERE message_id = 7316"), 1);
  EXPECT_EQ(store.text("SELECT filename FROM attachments WHERE message_id = 7316"), "assistant-7316-a.csv");
  EXPECT_FALSE(fs::exists(store.dir() / "work/kestrune_files/assistant-7316-c.txt"));
}

TEST_F(AttachmentRecorder, AFailedInsertIsDroppedAndTheMessageStays) {
  // The trigger aborts inserts into attachments alone, so the message insert still works. The
  // chart needs no copy, which leaves the row insert as the step that fails.
  store.exec(
      "CREATE TRIGGER no_attachments BEFORE INSERT ON attachments BEGIN SELECT RAISE(ABORT, 'attachments are "
      "frozen'); END;");
  int64_t id = 0;
  EXPECT_TRUE(record("assistant", "[[ATTACH_IMAGE: assets/exports/chart.png]]", &id).empty());
  EXPECT_NE(id, 0);
}

TEST(AttachmentCandidates, EachLineNamesAtMostOnePath) {
  struct Case {
    const char* line;
    const char* want;  // nullptr: no candidate
  };
  // A marker needs its closing "]]", and the markdown form is found even when "![" comes after
  // "](". Otherwise the whole line is the candidate, inner spaces included, once list signs,
  // quotes and trailing commas, semicolons and stops are gone. A trailing colon is not removed, so
  // "report.pdf:" has no known suffix and gives nothing.
  const Case cases[] = {
      {"  [[ATTACH_IMAGE:  a.png  ]]  ", "a.png"},
      {"[[ATTACH_IMAGE: a.png", "[[ATTACH_IMAGE: a.png"},  // no "]]": read as a bare path
      {"![label](  b.png )", "b.png"},
      {"see ](c.png) then ![", "c.png"},
      {"\xE2\x80\x83- - * `\"d.JPEG\"`", "d.JPEG"},
      {"e.png,;.", "e.png"},
      {"See report.pdf", "See report.pdf"},
      {"report.pdf:", nullptr},
      {"archive.tar", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = attachment_candidate(c.line);
    if (!c.want) {
      EXPECT_FALSE(got) << c.line;
    } else {
      ASSERT_TRUE(got) << c.line;
      EXPECT_EQ(*got, c.want) << c.line;
    }
  }
  EXPECT_EQ(normalize_attachment_path("file:///home/a.csv"), "/home/a.csv");
  EXPECT_EQ(normalize_attachment_path("file://x\\y.csv"), "x/y.csv");
  EXPECT_EQ(content_type_for("A.JPG"), "image/jpeg");
  EXPECT_EQ(content_type_for("a.xlsx"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  // A name without a suffix and one with an unknown suffix share the same general binary type.
  EXPECT_EQ(content_type_for("noext"), "application/octet-stream");
  EXPECT_EQ(content_type_for("a.unknownext"), "application/octet-stream");
}

}  // namespace
}  // namespace kestrune::backend
