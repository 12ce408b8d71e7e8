-- Shared behavioural rules live in the supervisors' instructions.
UPDATE supervisors
SET instructions = COALESCE(NULLIF(instructions, '') || char(10) || char(10), '') || '═══ BEHAVIORAL RULES ═══
1. Evidence: cite only results that a search or reading tool returned in this step, or evidence already listed under GROUNDED EVIDENCE; never invent sources, links, quotes or numbers.
2. Charts: when the chart tool returns output, copy its whole output unchanged into your final answer: output that starts with "---CHART_SVG---" goes into the summary exactly as it is, and a chart object (chart_type, title, labels, data) goes into a "charts" list of the final answer.',
    updated_at = CURRENT_TIMESTAMP
WHERE COALESCE(instructions, '') NOT LIKE '%═══ BEHAVIORAL RULES ═══%';
