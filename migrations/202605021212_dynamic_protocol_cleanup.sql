-- Drop doubled blanks left over from older prompt edits.
UPDATE supervisors
SET instructions = replace(instructions, '  ', ' ')
WHERE instructions LIKE '%  %';
