-- Helper agent and supervisor for questions about Kestrune itself.
INSERT OR IGNORE INTO agents (id, name, description, instructions, model, domain, version) VALUES
    (1100000000000000013, 'Kestrune Helper', 'Answers questions about using Kestrune', 'You are the Kestrune Helper of the helper domain. You answer questions about how to use Kestrune. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer whose summary is your explanation.', 'qwen2.5:7b-instruct', 'helper', '1.0.0');

INSERT OR IGNORE INTO supervisors (id, name, description, instructions, model, domain, version, created_at, updated_at, code, bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords) VALUES
    (1300000000000000009, 'Kestrune Helper', 'Kestrune usage help', 'You are the Kestrune Helper supervisor of the helper domain. You answer questions about Kestrune and how to use it.', 'qwen2.5:7b-instruct', 'helper', '1.0.0', '2026-04-03 16:00:00', '2026-04-03 16:00:00', NULL, 1, 'kestrune,how to use,usage guide,help with kestrune', NULL, 100, 1, 'help', 0, NULL);

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000044, 1100000000000000013, 1200000000000000021),
    (1500000000000000045, 1100000000000000013, 1200000000000000028);
