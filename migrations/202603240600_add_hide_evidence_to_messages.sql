-- Messages remember whether their evidence list is hidden.
ALTER TABLE messages ADD COLUMN hide_evidence BOOLEAN NOT NULL DEFAULT 0;
