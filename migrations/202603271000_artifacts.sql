-- Artefacts produced in a conversation or run.
CREATE TABLE artifacts (
    id BIGINT PRIMARY KEY,
    conversation_id BIGINT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    execution_run_id BIGINT REFERENCES execution_runs(id) ON DELETE CASCADE,
    domain TEXT,
    step_text TEXT,
    kind TEXT NOT NULL,
    label TEXT NOT NULL,
    content TEXT,
    file_path TEXT,
    content_type TEXT,
    metadata_json TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_artifacts_run_created_at ON artifacts(execution_run_id, created_at);
CREATE INDEX idx_artifacts_conversation_created_at ON artifacts(conversation_id, created_at DESC);
