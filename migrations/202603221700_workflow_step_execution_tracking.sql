-- Link each step run to its engine run and record when it ended.
ALTER TABLE workflow_step_runs ADD COLUMN execution_run_id BIGINT;
ALTER TABLE workflow_step_runs ADD COLUMN finished_at DATETIME;
