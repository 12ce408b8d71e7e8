-- Supervisors can step aside from the keyword fast path when artefacts are attached.
ALTER TABLE supervisors ADD COLUMN skip_fast_path_if_artifacts BOOLEAN NOT NULL DEFAULT 0;
