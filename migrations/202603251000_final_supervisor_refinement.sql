-- Computer: describe only what the tools showed.
UPDATE supervisors
SET instructions = 'You are the Computer Supervisor of the computer domain. You observe and inspect the user''s computer: screenshots, running processes and windows. Describe only what the tools showed.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'computer';

-- Vardelin: pass the request on and confirm playback.
UPDATE supervisors
SET instructions = 'You are the Vardelin Supervisor of the vardelin domain. You direct the Vardelin Agent to control music playback: playing songs, pausing, skipping and changing the volume. Pass on exactly what the user asked for and confirm briefly what is now playing.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'vardelin';
