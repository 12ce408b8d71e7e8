// Creating, deleting and linking supervisors and planners on a real migrated
// database: every column a create writes, the duplicate-domain text, link
// idempotence, cascades and the planner held by an agent.
#include "backend/supervisors_planners.h"

#include "fixtures/test_store.h"

#include <gtest/gtest.h>

namespace kestrune::backend {
namespace {

class SupervisorsAndPlanners : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests count whole tables, so only the rows inserted here may be present. Supervisor 50
    // holds the domain "web", and agents 1 and 2 exist so that links and verification_agent_id
    // have something to refer to.
    store.clear_catalogue();
    store.exec(
        "INSERT INTO agents (id, name, domain) VALUES (1, 'Scout', 'web'), (2, 'Scribe', 'docs');"
        "INSERT INTO supervisors (id, name, domain) VALUES (50, 'Web', 'web');");
  }
  // A record with a present but empty description, a trailing newline and a negative priority, all
  // of which must survive storage unchanged. Its domain differs from "web", so it can be created
  // beside supervisor 50.
  static SupervisorRecord full_supervisor() {
    SupervisorRecord s;
    s.id = 60;
    s.name = "Media";
    s.description = "";
    s.instructions = "Be brief.\n";
    s.model = "llama3:latest";
    s.domain = "media";
    s.version = "1.0.0";
    s.code = "print('x')";
    s.bypass_synthesizer = true;
    s.fast_path_keywords = "video, edit";
    s.verification_agent_id = 2;
    s.routing_priority = -3;
    s.hide_evidence = true;
    s.report_style = "concise";
    s.response_format = "json";
    return s;
  }
  // Must stay declared before `conn`: members are initialised in declaration order, and `conn`
  // refers to the connection inside the store.
  testing::TestStore store;
  db::Connection& conn = store.conn();
};

TEST_F(SupervisorsAndPlanners, CreateSupervisorStoresEveryFieldAndEmptyTextsStayPresent) {
  const SupervisorRecord s = full_supervisor();
  ASSERT_TRUE(create_supervisor(conn, s));
  auto all = list_supervisors(conn);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  // Picks the new row by id, so the test does not depend on the list's order.
  const auto& stored = all->front().id == 60 ? all->front() : all->back();
  EXPECT_EQ(stored, s);
  // Asks the column itself, since a reader that turned NULL into an empty text could hide the
  // difference.
  EXPECT_EQ(store.scalar("SELECT description IS NOT NULL FROM supervisors WHERE id = 60"), 1);
}

TEST_F(SupervisorsAndPlanners, ATakenDomainFailsWithWordsOverTheDatabaseError) {
  SupervisorRecord s = full_supervisor();
  s.domain = "web";
  auto created = create_supervisor(conn, s);
  ASSERT_FALSE(created);
  // message() gives only the outer, readable text; to_string() also carries the database error
  // beneath it, where "UNIQUE" appears.
  EXPECT_EQ(created.error().message(), "A supervisor for the domain \"web\" already exists.");
  EXPECT_NE(created.error().to_string().find("UNIQUE"), std::string::npos);

  // This also shows that the refused create left no row behind, as the same id 60 is used again.
  ASSERT_TRUE(create_supervisor(conn, full_supervisor()));
  s.id = 60;  // renaming media's domain onto web's
  auto updated = update_supervisor(conn, s);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "A supervisor for the domain \"web\" already exists.");
}

TEST_F(SupervisorsAndPlanners, LinksAreIdempotentAndGoWithTheSupervisor) {
  ASSERT_TRUE(link_supervisor_agent(conn, 300, 50, 1));
  ASSERT_TRUE(link_supervisor_agent(conn, 301, 50, 1));  // the pair exists: ignored, no error
  ASSERT_TRUE(link_supervisor_agent(conn, 302, 50, 2));
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM supervisor_agents WHERE supervisor_id = 50"), 2);
  // The row keeps id 300: the second call for the same pair neither replaced it nor added 301.
  EXPECT_EQ(store.scalar("SELECT id FROM supervisor_agents WHERE agent_id = 1"), 300);

  ASSERT_TRUE(unlink_supervisor_agent(conn, 50, 2));
  ASSERT_TRUE(unlink_supervisor_agent(conn, 50, 2));  // nothing left to remove
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM supervisor_agents"), 1);

  // One link, to agent 1, is still there, so the delete has something to take along.
  ASSERT_TRUE(delete_supervisor(conn, 50));
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM supervisors"), 0);
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM supervisor_agents"), 0);
  EXPECT_TRUE(delete_supervisor(conn, 50));  // unknown id
}

// Only a repeated pair is ignored; an agent id with no row behind it is still an error.
TEST_F(SupervisorsAndPlanners, LinkingAnUnknownAgentFails) { EXPECT_FALSE(link_supervisor_agent(conn, 303, 50, 999)); }

TEST_F(SupervisorsAndPlanners, PlannersListByNameCreateAsGivenAndAHeldPlannerStays) {
  PlannerRecord a{.id = 70,
                  .name = "beta",
                  .description = std::nullopt,
                  .instructions = "Plan.",
                  .model = std::nullopt,
                  .domain = "web",
                  .version = "1.0.0",
                  .code = "fn x() {}",
                  .response_format = "json"};
  // Both planners keep the domain "web", which planners may share although supervisors may not.
  // The copy is created second but sorts first, so the list cannot be in insertion order.
  PlannerRecord b = a;
  b.id = 71;
  b.name = "Alpha";
  b.instructions = "";
  ASSERT_TRUE(create_planner(conn, a));
  ASSERT_TRUE(create_planner(conn, b));
  auto all = list_planners(conn);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0], b);  // "Alpha" < "beta": the database's binary order
  EXPECT_EQ((*all)[1], a);

  // Agent 1 now holds planner 70. Unlike a supervisor's links, this row blocks the delete instead
  // of going with it, so 70 is the one planner left at the end.
  store.exec("INSERT INTO agent_planners (planner_id, agent_id) VALUES (70, 1);");
  EXPECT_FALSE(delete_planner(conn, 70));
  ASSERT_TRUE(delete_planner(conn, 71));
  EXPECT_EQ(store.scalar("SELECT COUNT(*) FROM planners"), 1);
}

}  // namespace
}  // namespace kestrune::backend
