-- No invented embeds or iframes.
UPDATE agents
SET instructions = instructions || ' Never claim to have embedded a page or an iframe; report only text you actually read.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain IN ('web_supervisor', 'chat')
  AND instructions IS NOT NULL AND instructions <> ''
  AND instructions NOT LIKE '%iframe%';
