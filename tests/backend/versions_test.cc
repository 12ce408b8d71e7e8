/*
 * Exercises the version store on a catalogue of one agent, one tool and the link between them. A
 * typical test records a snapshot with create_version, alters the live row through plain SQL,
 * calls restore_version and reads the row back. Creating a version also moves the live row's
 * version column to the new tag, so tests must not expect the seeded '1.0.0' afterwards. Agent
 * snapshots are JSON documents, while a tool snapshot is the bare code.
 */
#include "backend/versions.h"

#include "backend/agents_tools.h"
#include "fixtures/test_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune::backend {
namespace {

class Versions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows are addressed by fixed ids and agent() takes the first one listed, so the catalogue has
    // to be empty before these rows go in.
    store.clear_catalogue();
    // The tool's updated_at is a fixed past time, so a write that stamped the current time would
    // show.
    store.exec(
        "INSERT INTO agents (id, name, description, instructions, model, domain, version, code, response_format) "
        "VALUES (1, 'Agent', 'd', 'i', 'm', 'web', '1.0.0', 'old code', 'text');"
        "INSERT INTO tools (id, name, code, version, updated_at) VALUES (10, 'tool', 'print(1)', '1.0.0', "
        "'2000-01-01 00:00:00');"
        "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (100, 1, 10);");
  }
  AgentInfo agent() {
    auto agents = list_agents(conn);
    EXPECT_TRUE(agents);
    return agents->at(0);
  }
  testing::TestStore store;
  // Bound from store, so it must stay declared below it: members are initialised in declaration
  // order.
  db::Connection& conn = store.conn();
};

TEST_F(Versions, AgentSnapshotRoundTripsThroughPublishAndRollback) {
  const AgentInfo published = agent();
  const std::string snapshot = agent_info_to_json(published).dump();
  ASSERT_TRUE(create_version(conn, "agent", 1, "v2", snapshot, "first"));
  EXPECT_EQ(store.text("SELECT version FROM agents WHERE id = 1"), "v2");
  auto content = get_version_content(conn, "agent", 1, "v2");
  // Two levels: the outer value says the lookup worked, the inner one that the tag exists.
  ASSERT_TRUE(content && *content);
  EXPECT_EQ(**content, snapshot);

  store.exec("UPDATE agents SET name = 'Changed', code = NULL, instructions = 'new' WHERE id = 1");
  ASSERT_TRUE(restore_version(conn, "agent", 1, "v2"));
  AgentInfo restored = agent();
  EXPECT_EQ(restored.name, "Agent");
  EXPECT_EQ(restored.instructions, "i");
  EXPECT_EQ(restored.code, "old code");
  EXPECT_EQ(restored.version, "v2");  // the tag, not the snapshot's own version
  EXPECT_EQ(restored.response_format, "text");
  // The update above leaves agent_tools alone, so this shows that restoring neither loses nor
  // doubles the link.
  EXPECT_EQ(restored.tools, published.tools);
}

TEST_F(Versions, AgentSnapshotWithoutOptionalKeysClearsCodeAndOneWithoutToolsFails) {
  nlohmann::ordered_json doc = agent_info_to_json(agent());
  // A missing code key is restored as NULL; the 'old code' in the row is not kept.
  doc.erase("code");
  doc.erase("response_format");
  ASSERT_TRUE(create_version(conn, "agent", 1, "lean", doc.dump(), ""));
  ASSERT_TRUE(restore_version(conn, "agent", 1, "lean"));
  EXPECT_EQ(store.scalar("SELECT code IS NULL FROM agents WHERE id = 1"), 1);
  EXPECT_EQ(store.text("SELECT response_format FROM agents WHERE id = 1"), "text");

  doc.erase("tools");
  ASSERT_TRUE(create_version(conn, "agent", 1, "broken", doc.dump(), ""));
  // The snapshot still says 'Agent', so a restore that wrote the name before noticing the missing
  // tools would replace 'Kept'.
  store.exec("UPDATE agents SET name = 'Kept' WHERE id = 1");
  auto st = restore_version(conn, "agent", 1, "broken");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "missing field `tools`");
  EXPECT_EQ(store.text("SELECT name FROM agents WHERE id = 1"), "Kept");
  EXPECT_EQ(store.text("SELECT version FROM agents WHERE id = 1"), "broken");  // set by create_version
}

TEST_F(Versions, ToolSnapshotRestoresCodeExactlyAndKeepsUpdatedAt) {
  // The trailing blanks and newlines would vanish if the content were trimmed on the way in or
  // out.
  ASSERT_TRUE(create_version(conn, "tool", 10, "t1", "print(2)  \n\n", "c"));
  EXPECT_EQ(store.text("SELECT version FROM tools WHERE id = 10"), "t1");
  store.exec("UPDATE tools SET code = 'other', version = 'x' WHERE id = 10");
  ASSERT_TRUE(restore_version(conn, "tool", 10, "t1"));
  EXPECT_EQ(store.text("SELECT code FROM tools WHERE id = 10"), "print(2)  \n\n");
  EXPECT_EQ(store.text("SELECT version FROM tools WHERE id = 10"), "t1");
  EXPECT_EQ(store.text("SELECT updated_at FROM tools WHERE id = 10"), "2000-01-01 00:00:00");
}

TEST_F(Versions, ListingIsNewestFirstWithTiesByIdAndUnknownTagsFail) {
  auto empty = list_versions(conn, "tool", 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(create_version(conn, "tool", 10, "same", "a", "one"));
  // A tag may be used twice for one entity. Rows with equal created_at are ordered by id, the
  // later one first.
  ASSERT_TRUE(create_version(conn, "tool", 10, "same", "b", "two"));
  store.exec(
      "INSERT INTO versions (id, entity_type, entity_id, version_tag, content, created_at) VALUES "
      "(5, 'tool', 10, 'old', 'z', '2001-01-01 00:00:00')");
  auto list = list_versions(conn, "tool", 10);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].changelog, "two");
  EXPECT_EQ((*list)[1].changelog, "one");
  EXPECT_EQ((*list)[2].version_tag, "old");
  EXPECT_FALSE((*list)[2].changelog);

  // For an unknown tag the lookup succeeds with an empty inner value, whereas restoring it is an
  // error.
  auto missing = get_version_content(conn, "tool", 10, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(restore_version(conn, "tool", 10, "nope"));
  // Still the seeded code: 'a' and 'b' were stored as snapshots and never written to the tool.
  EXPECT_EQ(store.text("SELECT code FROM tools WHERE id = 10"), "print(1)");
}

TEST_F(Versions, OtherEntityTypesAreRecordedButRestoreNothing) {
  ASSERT_TRUE(create_version(conn, "workflow", 1, "w1", "{}", "x"));
  auto list = list_versions(conn, "workflow", 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  EXPECT_TRUE(restore_version(conn, "workflow", 1, "w1"));
  EXPECT_FALSE(restore_version(conn, "Agent", 1, "w1"));  // types compare case-sensitively
  // The agent has the same id, 1, as the workflow, so a mix-up of types would have changed this
  // row.
  EXPECT_EQ(store.text("SELECT version FROM agents WHERE id = 1"), "1.0.0");
}

TEST_F(Versions, AFailedVersionUpdateKeepsTheSnapshot) {
  // Lets the snapshot insert through but aborts the change of the tool's version, which makes
  // create_version fail halfway. The row counted below shows that the insert is not rolled back
  // with it.
  store.exec("CREATE TRIGGER frozen BEFORE UPDATE OF version ON tools BEGIN SELECT RAISE(ABORT, 'frozen'); END;");
  auto st = create_version(conn, "tool", 10, "t9", "x", "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "frozen");
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM versions WHERE version_tag = 't9'"), 1);
}

}  // namespace
}  // namespace kestrune::backend
