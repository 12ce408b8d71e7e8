-- Clipboard access and page utilities.
INSERT OR IGNORE INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000024, 'clipboard_read', 'Reads the text on the clipboard. Input: {}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 11:10:00', '2026-03-29 11:10:00', NULL, NULL, 'standard'),
    (1200000000000000025, 'clipboard_write', 'Writes text to the clipboard. Input: {"text": "..."}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 11:10:00', '2026-03-29 11:10:00', NULL, NULL, 'standard'),
    (1200000000000000026, 'web_extract', 'Returns the title and main text of a web page as JSON. Input: {"url": "https://..."}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 11:10:00', '2026-03-29 11:10:00', NULL, NULL, 'standard'),
    (1200000000000000027, 'web_links', 'Lists the links of a web page. Input: {"url": "https://..."}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 11:10:00', '2026-03-29 11:10:00', NULL, NULL, 'standard');

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000033, 1100000000000000003, 1200000000000000024),
    (1500000000000000034, 1100000000000000003, 1200000000000000025),
    (1500000000000000035, 1100000000000000012, 1200000000000000024),
    (1500000000000000036, 1100000000000000012, 1200000000000000025),
    (1500000000000000037, 1100000000000000001, 1200000000000000026),
    (1500000000000000038, 1100000000000000001, 1200000000000000027),
    (1500000000000000039, 1100000000000000002, 1200000000000000026),
    (1500000000000000040, 1100000000000000002, 1200000000000000027);
