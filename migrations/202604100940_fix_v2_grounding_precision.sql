-- Verifier marks unsupported claims.
UPDATE supervisors
SET instructions = 'You are the Grounding Verifier of the verifier domain. You check a draft answer against the sources collected in this run and mark the claims that no source supports.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'verifier';
