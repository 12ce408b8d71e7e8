-- Second built-in search backend for the anonymous domain and the stealth agent's full toolkit.
INSERT OR IGNORE INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000031, 'web_search', 'Searches the web through the anonymous search backend. Input: {"query": "search words"}', '// Native Implementation', 'native', '1.0.0', '2026-05-02 17:45:00', '2026-05-02 17:45:00', NULL, NULL, 'standard');

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000065, 1100000000000000001, 1200000000000000031),
    (1500000000000000066, 1100000000000000002, 1200000000000000031),
    (1500000000000000067, 1100000000000000003, 1200000000000000031),
    (1500000000000000068, 1100000000000000004, 1200000000000000031),
    (1500000000000000069, 1100000000000000014, 1200000000000000031),
    (1500000000000000070, 1100000000000000001, 1200000000000000004),
    (1500000000000000071, 1100000000000000001, 1200000000000000017);
