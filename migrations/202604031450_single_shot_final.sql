-- Chat settles in one pass.
UPDATE supervisors
SET instructions = replace(instructions, 'Keep answers friendly and direct, and let', 'Keep answers friendly and direct, settle them in one pass, and let'),
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat';
