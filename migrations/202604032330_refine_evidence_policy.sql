-- Findings are reported with the sources that back them.
UPDATE supervisors
SET instructions = replace(instructions, 'never repeat a search, and report the findings with their sources', 'never repeat a search, and report the findings with the sources that back them'),
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'stealth';
