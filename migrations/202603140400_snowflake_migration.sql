-- Every row gets its own snowflake id. Tables are rebuilt: create the new
-- layout, copy the rows, drop the old table and rename the new one.

-- settings: id column, key stays unique.
CREATE TABLE settings_new (
    id BIGINT PRIMARY KEY,
    key TEXT NOT NULL UNIQUE,
    value TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO settings_new (id, key, value, updated_at)
SELECT NULL, key, value, updated_at FROM settings;
DROP TABLE settings;
ALTER TABLE settings_new RENAME TO settings;

-- agent_tools: id column, the pair stays unique, links get a creation time.
CREATE TABLE agent_tools_new (
    id BIGINT PRIMARY KEY,
    agent_id BIGINT NOT NULL REFERENCES agents(id) ON DELETE CASCADE,
    tool_id BIGINT NOT NULL REFERENCES tools(id) ON DELETE CASCADE,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (agent_id, tool_id)
);
INSERT INTO agent_tools_new (id, agent_id, tool_id)
SELECT NULL, agent_id, tool_id FROM agent_tools;
DROP TABLE agent_tools;
ALTER TABLE agent_tools_new RENAME TO agent_tools;

-- attachments: 64-bit ids.
CREATE TABLE attachments_new (
    id BIGINT PRIMARY KEY NOT NULL,
    message_id BIGINT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    filename TEXT NOT NULL,
    file_path TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size BIGINT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO attachments_new (id, message_id, filename, file_path, content_type, size, created_at)
SELECT id, message_id, filename, file_path, content_type, size, created_at FROM attachments;
DROP TABLE attachments;
ALTER TABLE attachments_new RENAME TO attachments;
