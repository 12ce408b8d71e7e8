-- Shared behavioural rules live in the supervisors' instructions.
UPDATE supervisors
SET instructions = COALESCE(NULLIF(instructions, '') || char(10) || char(10), '') || '═══ BEHAVIORAL RULES ═══
1. Evidence: cite only results that a search tool returned in this step; never invent sources, links or quotes.
2. Charts: when the chart tool returns output, copy its whole output, starting with "---CHART_SVG---", unchanged into your final summary.',
    updated_at = CURRENT_TIMESTAMP
WHERE COALESCE(instructions, '') NOT LIKE '%═══ BEHAVIORAL RULES ═══%';
