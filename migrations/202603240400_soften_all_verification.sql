-- Soften the remaining verification wording everywhere.
UPDATE supervisors
SET instructions = replace(instructions, 'and must verify every claim against two independent sources before you report it', 'and check the findings where it matters'),
    updated_at = CURRENT_TIMESTAMP
WHERE instructions LIKE '%must verify every claim%';

UPDATE supervisors
SET instructions = replace(instructions, 'verify every result before you report it', 'check each result before you report it'),
    updated_at = CURRENT_TIMESTAMP
WHERE instructions LIKE '%verify every result%';
