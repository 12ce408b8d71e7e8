-- Charts are drawn from the numbers of the request or of the step's results.
UPDATE tools
SET description = 'Draws a bar, line or pie chart and returns it. Input: {"chart_type": "bar" | "line" | "pie", "title", "labels": [...], "data": [numbers]}',
    updated_at = CURRENT_TIMESTAMP
WHERE name = 'charting' AND language = 'native';

-- The chat agent charts real numbers only.
UPDATE agents
SET instructions = instructions || ' Build charts only from numbers you were given or found; never invent data points.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat'
  AND instructions IS NOT NULL AND instructions <> ''
  AND instructions NOT LIKE '%never invent data points%';
