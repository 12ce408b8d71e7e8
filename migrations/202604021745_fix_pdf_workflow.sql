-- PDF requests reach the office supervisor, which needs its writer agent.
INSERT OR IGNORE INTO supervisor_agents (id, supervisor_id, agent_id) VALUES
    (1600000000000000014, 1300000000000000008, 1100000000000000006);
