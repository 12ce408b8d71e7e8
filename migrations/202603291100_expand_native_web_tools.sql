-- Built-in web search and page reading.
INSERT OR IGNORE INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000022, 'web_search', 'Searches the web and returns titles, links and snippets. Input: {"query": "search words"}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 11:00:00', '2026-03-29 11:00:00', NULL, NULL, 'standard'),
    (1200000000000000023, 'web_browse', 'Opens a web page and returns its readable text and images. Input: {"url": "https://..."}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 11:00:00', '2026-03-29 11:00:00', NULL, NULL, 'standard');

-- Agents that research the web get them.
INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000027, 1100000000000000001, 1200000000000000022),
    (1500000000000000028, 1100000000000000002, 1200000000000000022),
    (1500000000000000029, 1100000000000000003, 1200000000000000022),
    (1500000000000000030, 1100000000000000004, 1200000000000000022),
    (1500000000000000031, 1100000000000000001, 1200000000000000023),
    (1500000000000000032, 1100000000000000002, 1200000000000000023);
