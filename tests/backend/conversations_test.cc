/*
 * Checks how conversations, messages and attachments are stored and read back, and which date
 * texts are accepted. A test creates a conversation, adds messages to it and attachments to those,
 * then loads the whole thread in one call and looks at order and grouping. Adding a message also
 * moves its conversation up the list, so the two kinds of rows are tested together. Where a test
 * needs fixed times or broken values it writes them by SQL, since the normal calls set the time
 * themselves.
 */
#include "backend/conversations.h"

#include "fixtures/test_store.h"

#include <gtest/gtest.h>

namespace kestrune::backend {
namespace {

class Conversations : public ::testing::Test {
 protected:
  testing::TestStore store;
  // A reference into store, so store has to be declared above it.
  db::Connection& conn = store.conn();
  platform::ProducedFileRoots roots{store.dir() / "work", store.dir() / "runtime"};
};

TEST_F(Conversations, ListIsMostRecentlyActiveFirstWithTiesByNewestId) {
  auto empty = list_conversations(conn);
  ASSERT_TRUE(empty);
  // A store without conversations gives an empty list, not an error.
  EXPECT_TRUE(empty->empty());

  auto a = create_conversation(conn, "A");
  auto b = create_conversation(conn, "B");
  ASSERT_TRUE(a && b);
  // Within one second both have the same updated_at: the newer id wins.
  auto list = list_conversations(conn);
  // Should the clock tick between the two inserts, B is also the more recently updated one, so the
  // expected order holds either way.
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].title, "B");
  EXPECT_EQ((*list)[1].title, "A");

  // Puts both rows back to one old time. The message then moves only A to the present, so A passes
  // B although its id is lower.
  store.exec("UPDATE conversations SET updated_at = '2020-01-01 00:00:00'");
  ASSERT_TRUE(add_message(conn, *a, "user", "hi", false, roots));
  list = list_conversations(conn);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].id, *a);
  EXPECT_EQ((*list)[0].title, "A");
}

TEST_F(Conversations, LoadGroupsAttachmentsAndOrdersByTimeThenId) {
  auto c = create_conversation(conn, "Thread");
  auto other = create_conversation(conn, "Other");
  ASSERT_TRUE(c && other);
  const auto cid = std::to_string(*c);
  // Same second for three rows, inserted out of id order; one older row.
  store.exec(
      "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES "
      "(30, " +
      cid +
      ", 'assistant', 'third', '2024-05-01 10:00:05'),"
      "(10, " +
      cid +
      ", 'user', 'first', '2024-05-01 10:00:05'),"
      "(20, " +
      cid +
      ", 'user', 'second', '2024-05-01 10:00:05'),"
      "(5, " +
      cid +
      ", 'system', 'oldest', '2024-05-01 09:59:59'),"
      "(99, " +
      std::to_string(*other) + ", 'user', 'elsewhere', '2024-05-01 10:00:00')");
  // Message 30 gets two attachments with one for message 10 added in between, so grouping has to
  // go by message id and not by neighbouring rows.
  ASSERT_TRUE(add_attachment(conn, 30, "b.png", "kestrune_files/b.png", "image/png", 2));
  ASSERT_TRUE(add_attachment(conn, 10, "a.pdf", "kestrune_files/a.pdf", "application/pdf", 1));
  ASSERT_TRUE(add_attachment(conn, 30, "c.csv", "kestrune_files/c.csv", "text/csv", 3));
  ASSERT_TRUE(add_attachment(conn, 99, "x.txt", "kestrune_files/x.txt", "text/plain", 4));

  auto messages = load_messages(conn, *c);
  ASSERT_TRUE(messages) << messages.error().to_string();
  // Four of the five rows: message 99 belongs to the other conversation.
  ASSERT_EQ(messages->size(), 4u);
  // Time comes first, so the row from 09:59:59 leads. The three from 10:00:05 follow by id as 10,
  // 20, 30, although 30 was inserted first.
  EXPECT_EQ((*messages)[0].content, "oldest");
  EXPECT_EQ((*messages)[1].content, "first");
  EXPECT_EQ((*messages)[2].content, "second");
  EXPECT_EQ((*messages)[3].content, "third");
  EXPECT_EQ((*messages)[0].created_at.to_string(), "2024-05-01 09:59:59");
  EXPECT_TRUE((*messages)[0].attachments.empty());
  ASSERT_EQ((*messages)[1].attachments.size(), 1u);
  EXPECT_EQ((*messages)[1].attachments[0].filename, "a.pdf");
  ASSERT_EQ((*messages)[3].attachments.size(), 2u);
  // Within a message the attachments keep the order in which they were added.
  EXPECT_EQ((*messages)[3].attachments[0].filename, "b.png");
  EXPECT_EQ((*messages)[3].attachments[1].filename, "c.csv");
  EXPECT_EQ((*messages)[3].attachments[1].size, 3);
  // Content that was never extracted reads as absent.
  EXPECT_FALSE((*messages)[3].attachments[1].extracted_content);
}

TEST_F(Conversations, ExtractedContentIsStoredAndUnknownIdsAreNoError) {
  auto c = create_conversation(conn, "T");
  ASSERT_TRUE(c);
  auto m = add_message(conn, *c, "user", "see file", false, roots);
  ASSERT_TRUE(m);
  auto a = add_attachment(conn, *m, "a.txt", "kestrune_files/a.txt", "text/plain", 5);
  ASSERT_TRUE(a);
  ASSERT_TRUE(set_attachment_extracted_content(conn, *a, "hello"));
  // No attachment has this id, and the update still reports success.
  ASSERT_TRUE(set_attachment_extracted_content(conn, 123456, "nobody"));
  auto messages = load_messages(conn, *c);
  ASSERT_TRUE(messages);
  EXPECT_EQ((*messages)[0].attachments[0].extracted_content, "hello");
}

TEST_F(Conversations, AddMessageTouchesTheConversationAndFailsOnAMissingOne) {
  auto c = create_conversation(conn, "T");
  ASSERT_TRUE(c);
  // Backdated so that the change shows: a message added in the same second as the conversation
  // might leave the same time text.
  store.exec("UPDATE conversations SET updated_at = '2000-01-01 00:00:00'");
  auto m = add_message(conn, *c, "assistant", "plain answer", true, roots);
  ASSERT_TRUE(m);
  EXPECT_NE(store.text("SELECT updated_at FROM conversations"), "2000-01-01 00:00:00");
  auto messages = load_messages(conn, *c);
  ASSERT_TRUE(messages);
  EXPECT_TRUE((*messages)[0].hide_evidence);
  EXPECT_EQ((*messages)[0].role, "assistant");

  // The messages table refers to conversations, so the insert itself is refused, and SQLite's own
  // wording reaches the caller.
  auto orphan = add_message(conn, 424242, "user", "x", false, roots);
  ASSERT_FALSE(orphan);
  EXPECT_NE(orphan.error().message().find("FOREIGN KEY"), std::string::npos);
}

TEST_F(Conversations, OneUnreadableRowFailsTheWholeLoad) {
  auto c = create_conversation(conn, "T");
  ASSERT_TRUE(c);
  ASSERT_TRUE(add_message(conn, *c, "user", "fine", false, roots));
  // Written by SQL because add_message takes no time argument. The text "yesterday" fits the
  // column but cannot be parsed as a date.
  store.exec("INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (7, " + std::to_string(*c) +
             ", 'user', 'bad time', 'yesterday')");
  auto messages = load_messages(conn, *c);
  // The good message is not returned on its own: a partial thread would look complete. The error
  // names the column that could not be read.
  ASSERT_FALSE(messages);
  EXPECT_NE(messages.error().message().find("created_at"), std::string::npos);

  // The list follows the same rule: a missing created_at fails the call instead of dropping the
  // row or inventing a time.
  store.exec("UPDATE conversations SET created_at = NULL");
  auto list = list_conversations(conn);
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().message().find("unexpected null"), std::string::npos);
}

TEST(DateTime, ParsesTheDatabaseFormsOnly) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: rejected
  };
  // The T form comes back with a blank, and .250 comes back as .25 because trailing zeros are
  // dropped. February 29 passes in 2024 but not in 2023, which is no leap year. A date alone, a
  // zone letter and a dot without digits are rejected.
  const Case cases[] = {
      {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
      {"2024-02-29T01:02:03", "2024-02-29 01:02:03"},
      {"2024-02-29 01:02:03.250", "2024-02-29 01:02:03.25"},
      {"2023-02-29 01:02:03", nullptr},
      {"2024-13-01 01:02:03", nullptr},
      {"2024-01-01", nullptr},
      {"2024-01-01 01:02:03Z", nullptr},
      {"2024-01-01 01:02:03.", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = DateTime::parse(c.text);
    if (!c.want) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      // Must stop the test on failure, since the next line reads the parsed value.
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->to_string(), c.want);
    }
  }
}

}  // namespace
}  // namespace kestrune::backend
