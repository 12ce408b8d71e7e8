-- Second vision assistant on a larger vision model.
INSERT OR IGNORE INTO agents (id, name, description, instructions, model, domain, version) VALUES
    (1100000000000000015, 'Vision Assistant', 'Image analysis specialist', 'You are the Vision Assistant of the vision domain: you look at the images the user attaches or that a screenshot captures and describe what they show. Use the vision_analysis tool to inspect an image. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer with your description.', 'qwen2-vl:7b-instruct', 'vision', '1.0.0');

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000073, 1100000000000000015, 9223372036854775807);
