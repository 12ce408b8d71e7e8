-- Chat can write a document on request.
INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000050, 1100000000000000004, 1200000000000000028);
