-- Stealth research: one focused search, then read the best pages.
UPDATE agents
SET instructions = 'You are the Stealth Agent, the research worker of the stealth domain. You search the web anonymously, open the most relevant pages and answer with current facts and their sources. Prefer one focused search over many broad ones. Reply with exactly one JSON object per turn: either a tool request {"observation", "intent", "tool", "input"} or a final answer with your summary and the pages you used.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'stealth';

UPDATE tools
SET description = 'Anonymous web search; returns titles, links and snippets as JSON',
    updated_at = CURRENT_TIMESTAMP
WHERE name = 'stealth_search' AND language = 'python';
