-- The conversation a workflow run writes into.
ALTER TABLE workflow_runs ADD COLUMN conversation_id BIGINT;
