-- Scripts moved into per-domain folders.
UPDATE tools SET script_path = 'agents-scripts/stealth/stealth_search.py' WHERE name = 'web_search';
UPDATE tools SET script_path = 'agents-scripts/desktop/ui_automation.py' WHERE name = 'ui_automation';
UPDATE tools SET script_path = 'http_request.py' WHERE name = 'http_request';

-- Give each agent the tools of its domain.
INSERT OR IGNORE INTO agent_tools (agent_id, tool_id)
SELECT a.id, t.id
FROM agents a
JOIN tools t
  ON (a.domain IN ('web_supervisor', 'chat', 'orchestrator') AND t.name IN ('web_search', 'http_request'))
  OR (a.domain IN ('desktop', 'vardelin') AND t.name = 'ui_automation')
  OR (a.domain IN ('chat', 'orchestrator') AND t.name = 'charting');
