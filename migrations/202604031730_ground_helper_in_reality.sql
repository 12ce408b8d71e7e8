-- The helper answers only from what Kestrune offers.
UPDATE supervisors
SET instructions = 'You are the Kestrune Helper supervisor of the helper domain. You answer questions about Kestrune itself: how to use it, its sections and how to add agents. Answer only from what Kestrune really offers.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'helper';
