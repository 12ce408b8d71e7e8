-- Chat questions about attached artefacts go through the artefact keywords instead of the fast path.
UPDATE supervisors SET skip_fast_path_if_artifacts = 1 WHERE domain = 'chat';
