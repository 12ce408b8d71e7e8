-- Hand-offs between supervisors keep the agents' findings.
UPDATE supervisors
SET description = description || ' and hands findings on to the next step',
    updated_at = CURRENT_TIMESTAMP
WHERE domain IN ('web', 'stealth') AND description NOT LIKE '%hands findings on%';
