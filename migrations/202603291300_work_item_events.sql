-- Timeline of a work item.
CREATE TABLE work_item_events (
    id BIGINT PRIMARY KEY,
    work_item_id BIGINT NOT NULL REFERENCES work_items(id) ON DELETE CASCADE,
    execution_run_id BIGINT REFERENCES execution_runs(id) ON DELETE SET NULL,
    event_type TEXT NOT NULL,
    status TEXT,
    summary TEXT,
    metadata_json TEXT,
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_work_item_events_work_item_created_at ON work_item_events(work_item_id, created_at DESC);
