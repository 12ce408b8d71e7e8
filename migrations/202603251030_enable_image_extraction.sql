-- The vision agent reads text inside images as well as describing them.
UPDATE agents
SET description = 'Image analysis specialist that also extracts the text shown in images',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'vision';
