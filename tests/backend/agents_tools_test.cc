/*
 * Seeds one small catalogue of agents, tools and supervisors, checks what the list queries make of
 * it, then checks the JSON form of an agent in both directions. The fixture builds a new store for
 * each of its tests, so the expected ids, counts and positions all go back to the inserts in
 * SetUp. The last test parses literal JSON and needs no store.
 */
#include "backend/agents_tools.h"

#include "backend/versions.h"
#include "fixtures/test_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune::backend {
namespace {

class AgentsAndTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the inserts because the tests count whole tables, so rows already there would
    // change sizes such as the three agents.
    store.clear_catalogue();
    // Agent 1 has every column set, agent 2 has NULL in all but id and name, and agent 3 mixes
    // empty strings with a NULL code. Foreign key checks go off just for link 103, whose tool 999
    // has no row. Supervisor 51 gets no agents.
    store.exec(
        "INSERT INTO agents (id, name, description, instructions, model, domain, version, code, response_format) "
        "VALUES (1, 'Full', 'd', 'i', 'm', 'web', '2.0', 'print(1)', 'text'),"
        "(2, 'Bare', NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        "(3, 'Linked twice', '', '', '', 'chat', '1', NULL, 'json');"
        "INSERT INTO tools (id, name, description, code, language, script_path, required_intent, safety_level, "
        "version) VALUES (10, 'alpha', 'A', 'x = 1', 'python', 'tool_scripts/web/alpha.py', 'chart,plot', 'high', "
        "'1'), (11, 'beta', NULL, NULL, NULL, NULL, NULL, 'standard', NULL);"
        "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (100, 1, 10), (101, 3, 10), (102, 3, 11);"
        "PRAGMA foreign_keys = OFF;"
        "INSERT INTO agent_tools (id, agent_id, tool_id) VALUES (103, 1, 999);"
        "PRAGMA foreign_keys = ON;"
        "INSERT INTO supervisors (id, name, domain) VALUES (50, 'S', 'web'), (51, 'Empty', 'empty');"
        "INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES (200, 50, 1), (201, 50, 3);");
  }
  testing::TestStore store;
  // Must stay below the store, since members are initialised in declaration order and this one
  // refers into it.
  db::Connection& conn = store.conn();
};

TEST_F(AgentsAndTools, ListAgentsReadsDefaultsAndToolNamesWithMissingLinks) {
  auto agents = list_agents(conn);
  ASSERT_TRUE(agents) << agents.error().to_string();
  ASSERT_EQ(agents->size(), 3u);
  // Positions follow the ids, not the names: "Full" comes before "Bare".
  const AgentInfo& full = (*agents)[0];
  EXPECT_EQ(full.tools, std::vector<std::string>{"alpha"});  // the link to tool 999 gives no name
  EXPECT_EQ(full.code, "print(1)");
  EXPECT_EQ(full.response_format, "text");
  const AgentInfo& bare = (*agents)[1];
  // Equality with an AgentInfo that has just an id and a name shows that each NULL column reads as
  // the field's default instead of failing the query.
  AgentInfo want;
  want.id = 2;
  want.name = "Bare";
  EXPECT_EQ(bare, want);
  EXPECT_TRUE(bare.tools.empty());
  EXPECT_TRUE(bare.source_files.empty());
  EXPECT_EQ(bare.response_format, "json");
  EXPECT_EQ((*agents)[2].tools, (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(AgentsAndTools, ListToolsReadsDefaults) {
  auto tools = list_tools(conn);
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0], (ToolRecord{.id = 10,
                                     .name = "alpha",
                                     .description = "A",
                                     .code = "x = 1",
                                     .language = "python",
                                     .script_path = "tool_scripts/web/alpha.py",
                                     .required_intent = "chart,plot",
                                     .safety_level = "high",
                                     .version = "1"}));
  // The row stores 'standard' as its safety level, so this comparison also pins that word as the
  // default in ToolRecord.
  ToolRecord beta;
  beta.id = 11;
  beta.name = "beta";
  EXPECT_EQ((*tools)[1], beta);
}

TEST_F(AgentsAndTools, SupervisorReachListsDistinctToolsAndAgentsWithTheirTools) {
  // Supervisor 50 reaches agents 1 and 3, whose four links name tools 10, 999, 10 and 11; tool 999
  // has no row and drops out.
  auto tools = tools_for_supervisor(conn, 50);
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->size(), 2u);  // alpha is bound to both agents, listed once
  EXPECT_EQ((*tools)[0].name, "alpha");
  EXPECT_EQ((*tools)[1].name, "beta");
  auto none = tools_for_supervisor(conn, 51);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto agents = agents_for_supervisor(conn, 50);
  ASSERT_TRUE(agents);
  ASSERT_EQ(agents->size(), 2u);
  EXPECT_EQ((*agents)[0].name, "Full");
  EXPECT_EQ((*agents)[0].tools, std::vector<std::string>{"alpha"});
  EXPECT_EQ((*agents)[1].tools, (std::vector<std::string>{"alpha", "beta"}));
  auto empty = agents_for_supervisor(conn, 51);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(AgentsAndTools, AgentJsonKeepsItsKeyOrderAndRoundTrips) {
  auto agents = list_agents(conn);
  ASSERT_TRUE(agents);
  AgentInfo a = (*agents)[2];
  a.source_files = {"x.md"};
  // Comparing the dumped text makes key order count, and shows that an unset code is written as
  // null, not left out.
  EXPECT_EQ(agent_info_to_json(a).dump(),
            R"({"id":3,"name":"Linked twice","description":"","tools":["alpha","beta"],"instructions":"","model":"",)"
            R"("domain":"chat","version":"1","code":null,"source_files":["x.md"],"response_format":"json"})");
  // The indented dump checks that parsing does not depend on the compact layout.
  auto back = agent_info_from_json(agent_info_to_json(a).dump(2));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, a);
  a.code = "print(2)";
  back = agent_info_from_json(agent_info_to_json(a).dump());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->code, "print(2)");
}

TEST(AgentInfoJson, OptionalKeysDefaultAndRequiredOnesAreNamed) {
  auto minimal = agent_info_from_json(
      R"({"id":1,"name":"n","description":"d","tools":[],"instructions":"i","model":"m","domain":"x",)"
      R"("version":"v","source_files":[]})");
  ASSERT_TRUE(minimal) << minimal.error().to_string();
  EXPECT_FALSE(minimal->code);
  EXPECT_EQ(minimal->response_format, "json");

  struct Case {
    const char* json;
    const char* message;
  };
  // The second case holds all the required keys, so the string id is its one error.
  const Case cases[] = {
      {R"({"id":1,"name":"n","description":"d","instructions":"i","model":"m","domain":"x","version":"v",)"
       R"("source_files":[]})",
       "missing field `tools`"},
      {R"({"id":"1","name":"n","description":"d","tools":[],"instructions":"i","model":"m","domain":"x",)"
       R"("version":"v","source_files":[]})",
       "invalid type: string \"1\", expected i64 for field `id`"},
      {R"([1,2])", "invalid type: sequence, expected struct AgentInfo"},
  };
  for (const auto& c : cases) {
    auto r = agent_info_from_json(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_FALSE(agent_info_from_json("{not json"));
}

}  // namespace
}  // namespace kestrune::backend
