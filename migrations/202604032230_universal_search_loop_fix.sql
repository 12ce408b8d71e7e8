-- Search-driven supervisors stop searching when nothing new comes back.
UPDATE supervisors
SET instructions = replace(instructions, 'accept the results once they answer the question', 'accept the results once they answer the question and never repeat a search'),
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'stealth' AND instructions NOT LIKE '%never repeat a search%';
