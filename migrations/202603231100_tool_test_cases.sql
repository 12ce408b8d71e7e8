-- Stored test inputs for tools with their last result.
CREATE TABLE tool_test_cases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tool_id INTEGER NOT NULL REFERENCES tools(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    input TEXT NOT NULL DEFAULT '',
    expected_substring TEXT,
    last_status TEXT,
    last_output TEXT,
    last_run_at TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_tool_test_cases_tool_id ON tool_test_cases(tool_id);
