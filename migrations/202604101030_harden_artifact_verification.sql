-- Office answers list only files that were really written.
UPDATE supervisors
SET instructions = replace(instructions, 'report the path of every file produced', 'report the path of every file that was really written'),
    hide_evidence = 1,
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'office';
