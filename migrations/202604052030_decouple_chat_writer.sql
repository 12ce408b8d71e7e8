-- Documents go through the office supervisor, not chat.
DELETE FROM agent_tools
WHERE agent_id = 1100000000000000004
  AND tool_id = 1200000000000000028;
