-- Safety level per tool.
ALTER TABLE tools ADD COLUMN safety_level TEXT NOT NULL DEFAULT 'standard';

-- Engine runs and their ordered events.
CREATE TABLE execution_runs (
    id BIGINT PRIMARY KEY,
    conversation_id BIGINT REFERENCES conversations(id) ON DELETE SET NULL,
    user_query TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'running',
    final_response TEXT,
    error_message TEXT,
    started_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    finished_at DATETIME
);

CREATE INDEX idx_execution_runs_conversation ON execution_runs(conversation_id, started_at DESC);

CREATE TABLE execution_events (
    id BIGINT PRIMARY KEY,
    run_id BIGINT NOT NULL REFERENCES execution_runs(id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL,
    event_type TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'info',
    domain TEXT,
    step_text TEXT,
    tool_name TEXT,
    model TEXT,
    message TEXT,
    details TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_execution_events_run_sequence ON execution_events(run_id, sequence);

-- Time-outs for tool and model calls.
INSERT OR IGNORE INTO settings (id, key, value) VALUES
    (1000104, 'tool_timeout_ms', '45000'),
    (1000105, 'model_timeout_ms', '90000');
