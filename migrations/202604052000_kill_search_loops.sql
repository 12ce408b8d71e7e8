-- Agents stop repeating searches.
UPDATE agents
SET instructions = instructions || ' Never repeat a search you have already run in this step; after two searches without anything useful, give your final answer with what you have.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain IN ('stealth', 'chat')
  AND instructions IS NOT NULL AND instructions <> ''
  AND instructions NOT LIKE '%Never repeat a search%';
