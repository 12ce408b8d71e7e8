-- Supervisors whose agent answers directly can skip the synthesis pass.
ALTER TABLE supervisors ADD COLUMN bypass_synthesizer BOOLEAN NOT NULL DEFAULT 0;

UPDATE supervisors SET bypass_synthesizer = 1 WHERE domain = 'chat';
