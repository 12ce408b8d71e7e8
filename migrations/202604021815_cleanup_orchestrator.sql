-- The orchestrator uses the program's own planning preamble.
UPDATE agents
SET instructions = NULL,
    description = 'Primary system planner',
    updated_at = CURRENT_TIMESTAMP
WHERE name = 'Master Orchestrator' AND domain = 'orchestrator';
