-- The office supervisor's writer agent gets the document tool.
INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000072, 1100000000000000006, 1200000000000000028);
