-- Charts only ever come from the charting tool.
UPDATE agents
SET instructions = instructions || ' Never write SVG markup yourself; charts come only from the charting tool.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'text_writer'
  AND instructions IS NOT NULL AND instructions <> ''
  AND instructions NOT LIKE '%Never write SVG markup%';
