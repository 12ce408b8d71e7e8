-- Restore the planner and the orchestrator's system tools.
INSERT OR REPLACE INTO agents (id, name, description, instructions, model, domain, version, code) VALUES
    (1100000000000000014, 'Master Planner', 'Plans multi-step requests across domains', NULL, 'qwen2.5:7b-instruct', 'orchestrator', '1.0.0', NULL);

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000046, 1100000000000000014, 1200000000000000022),
    (1500000000000000047, 1100000000000000014, 1200000000000000003),
    (1500000000000000048, 1100000000000000003, 1200000000000000018),
    (1500000000000000049, 1100000000000000003, 1200000000000000020);
