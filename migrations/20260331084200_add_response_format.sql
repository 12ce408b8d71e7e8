-- Output format per supervisor, agent and planner.
ALTER TABLE supervisors ADD COLUMN response_format TEXT DEFAULT 'json';
ALTER TABLE agents ADD COLUMN response_format TEXT DEFAULT 'json';
ALTER TABLE planners ADD COLUMN response_format TEXT DEFAULT 'json';

-- JSON supervisors carry the result schema in their instructions.
UPDATE supervisors
SET instructions = COALESCE(NULLIF(instructions, '') || char(10) || char(10), '') || '═══ RESPONSE FORMAT (MANDATORY JSON ONLY) ═══
Your final answer must be one JSON object and nothing else, with these fields:
{
  "status": "completed" | "unverified" | "failed",
  "summary": "the answer for the user",
  "evidence": [{"title": "source title", "url": "source address", "snippet": "supporting text"}],
  "artifacts": ["path of every file you produced"],
  "verified": true | false
}
Use "completed" when the task is done and supported, "unverified" when you could not confirm it, and "failed" when it could not be done. Leave evidence and artifacts as empty lists when you have none.',
    updated_at = CURRENT_TIMESTAMP
WHERE response_format = 'json'
  AND (COALESCE(instructions, '') NOT LIKE '%"status"%'
       OR COALESCE(instructions, '') NOT LIKE '%"evidence"%');

-- Computer agents answer with the same schema.
UPDATE agents
SET instructions = COALESCE(instructions, '') || ' Always respond with the structured JSON result schema for your final answer.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'computer'
  AND COALESCE(instructions, '') NOT LIKE '%JSON%';
