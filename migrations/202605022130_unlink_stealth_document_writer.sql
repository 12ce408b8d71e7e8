-- Stealth research no longer writes documents itself.
DELETE FROM agent_tools
WHERE agent_id = 1100000000000000001
  AND tool_id = 1200000000000000028;
