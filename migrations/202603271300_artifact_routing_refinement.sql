-- Attached artefacts are answered from their content first.
UPDATE supervisors
SET instructions = instructions || ' When the user has attached files, answer from their content first.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat' AND instructions NOT LIKE '%answer from their content%';
