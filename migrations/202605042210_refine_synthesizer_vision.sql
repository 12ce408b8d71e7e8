-- The synthesizer keeps image descriptions.
UPDATE agents
SET instructions = instructions || ' When a step describes an image, keep that description in your summary.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'synthesizer'
  AND instructions IS NOT NULL AND instructions <> ''
  AND instructions NOT LIKE '%describes an image%';
