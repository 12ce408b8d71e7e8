-- Research answers show their sources.
UPDATE supervisors
SET hide_evidence = 0,
    report_style = 'research'
WHERE domain IN ('web', 'stealth', 'chat');
