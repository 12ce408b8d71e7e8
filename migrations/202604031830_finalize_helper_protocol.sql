-- Helper answers go straight to the user.
UPDATE supervisors
SET bypass_synthesizer = 1,
    hide_evidence = 1,
    report_style = 'help',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'helper';
