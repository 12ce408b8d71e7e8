-- Office answers name their files instead of repeating them.
UPDATE supervisors
SET instructions = replace(instructions, 'do not paste the file''s whole content into the answer', 'never paste the file''s content into the answer'),
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'office';
