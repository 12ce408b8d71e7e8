// The worked example screen through the test host, over a real database: the
// way a screen's test waits for the database, stops a task, fills a modal and
// picks files.
#include "ui/example_screen.h"

#include "db/connection.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::ui::example {
namespace {

using namespace std::chrono_literals;

// Gives each test its own in-memory database with two notes, of three and four words, and a screen
// whose first load is done.
class NotesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::Connection::open_memory();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(
        conn->exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
                   "INSERT INTO notes (title, body) VALUES ('groceries', 'eggs and milk'),"
                   "('plans', 'one two three four')"));
    database_ = db::Database::adopt(std::move(*conn));
    host_.mount(component(NotesScreen, NotesProps{*database_}));
    // The load runs through the database worker, so the rows are there only after settling.
    ASSERT_TRUE(host_.run_until_settled());
  }

  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (auto& row : host_.find_all_by_test_id("note-row")) out.push_back(row.text());
    return out;
  }

  // Optional because the database exists only once SetUp has opened the connection. It is declared
  // before host_, so the host, with the mounted screen, is destroyed first.
  std::optional<db::Database> database_;
  TestHost host_;
};

TEST_F(NotesScreenTest, TheLoaderFollowsItsFilter) {
  EXPECT_EQ(titles(), (std::vector<std::string>{"groceries", "plans"}));
  host_.find_by_test_id("notes-filter").input("pla");
  ASSERT_TRUE(host_.run_until_settled());
  EXPECT_EQ(titles(), (std::vector<std::string>{"plans"}));
}

TEST_F(NotesScreenTest, StopEndsTheCountAtItsNextStepAndResetsTheButton) {
  host_.find_by_test_id("notes-count").click();
  ASSERT_TRUE(host_.find_by_test_id("notes-stop"));
  // Each note is counted after a 100 ms sleep, so at 150 ms the first is done and the second is
  // due at 200 ms.
  host_.advance(150ms);  // the first note is counted
  EXPECT_EQ(host_.find_by_test_id("notes-words").text(), "3 words");
  host_.find_by_test_id("notes-stop").click();
  // Long enough for the second note had the task gone on; the unchanged 3 shows that it ended.
  host_.advance(500ms);
  EXPECT_EQ(host_.find_by_test_id("notes-words").text(), "3 words");
  EXPECT_TRUE(host_.find_by_test_id("notes-count"));  // the guard put the flag right

  // A full run gives 3 + 4 = 7; without the reset to zero it would show 10.
  host_.find_by_test_id("notes-count").click();
  host_.advance(500ms);
  EXPECT_EQ(host_.find_by_test_id("notes-words").text(), "7 words");
}

TEST_F(NotesScreenTest, TheModalFormSavesEscapeCancelsAndClicksInsideDoNotClose) {
  host_.find_by_test_id("notes-new").click();
  ASSERT_TRUE(host_.find_by_test_id("note-modal"));
  EXPECT_TRUE(host_.find_by_test_id("note-save").disabled());
  // This click would close the form if it bubbled to the backdrop.
  host_.find_by_test_id("note-modal").click();
  EXPECT_TRUE(host_.find_by_test_id("note-modal"));
  // Sent to the title field, so the key has to reach the dialog's handler from a child.
  host_.find_by_test_id("note-title").keydown("Escape");
  EXPECT_FALSE(host_.find_by_test_id("note-modal"));

  host_.find_by_test_id("notes-new").click();
  // A non-empty title enables Save, which was disabled when the form opened.
  host_.find_by_test_id("note-title").input("todo");
  host_.find_by_test_id("note-body").input("call back");
  host_.find_by_test_id("note-save").click();
  ASSERT_TRUE(host_.run_until_settled());
  EXPECT_FALSE(host_.find_by_test_id("note-modal"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"groceries", "plans", "todo"}));
}

TEST_F(NotesScreenTest, ImportReadsThePickedFilesAndReportsOneTooLarge) {
  // Queues the answer for the next dialog only; the second import below finds none.
  host_.file_dialogs().next_open({{"a.md", "# A"}, {"b.txt", "bee"}});
  host_.find_by_test_id("notes-import").click();
  ASSERT_TRUE(host_.run_until_settled());
  // Imported notes come last because they got the highest ids.
  EXPECT_EQ(titles(), (std::vector<std::string>{"groceries", "plans", "a.md", "b.txt"}));
  EXPECT_EQ(host_.file_dialogs().open_requests().back().title, "Import notes");

  host_.find_by_test_id("notes-import").click();  // cancelled: nothing changes
  ASSERT_TRUE(host_.run_until_settled());
  EXPECT_EQ(titles().size(), 4u);

  // 70 * 1024 = 71680 bytes, above the limit of 65536, so the pick fails before anything is saved.
  host_.file_dialogs().next_open({{"huge.txt", std::string(70 * 1024, 'x')}});
  host_.find_by_test_id("notes-import").click();
  ASSERT_TRUE(host_.run_until_settled());
  EXPECT_EQ(host_.find_by_test_id("notes-problem").text(), "File too large: huge.txt (71680 bytes, limit 65536 bytes)");
  EXPECT_EQ(titles().size(), 4u);
}

}  // namespace
}  // namespace kestrune::ui::example
