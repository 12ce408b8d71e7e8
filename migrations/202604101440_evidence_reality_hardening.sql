-- Research that finds nothing says so plainly.
UPDATE supervisors
SET instructions = replace(instructions, 'say so instead of guessing', 'say so plainly instead of guessing'),
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'stealth';
