-- Desktop work that stops making progress is reported, not retried forever.
UPDATE supervisors
SET instructions = instructions || ' If two attempts in a row change nothing on the screen, stop and report where the task got stuck.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'desktop' AND instructions NOT LIKE '%got stuck%';
