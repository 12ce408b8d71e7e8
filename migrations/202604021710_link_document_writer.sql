-- The Kestrune agent can write documents.
INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000043, 1100000000000000007, 1200000000000000028);
