-- Published snapshots of agents and tools.
CREATE TABLE versions (
    id BIGINT PRIMARY KEY,
    entity_type TEXT NOT NULL,
    entity_id BIGINT NOT NULL,
    version_tag TEXT NOT NULL,
    content TEXT NOT NULL,
    changelog TEXT,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_versions_entity ON versions(entity_type, entity_id);
