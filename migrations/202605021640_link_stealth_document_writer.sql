-- Stealth research can be written straight to a document.
INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000064, 1100000000000000001, 1200000000000000028);
