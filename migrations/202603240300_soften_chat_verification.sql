-- Chat answers do not need a verification pass.
UPDATE supervisors
SET instructions = 'You are the Chat Supervisor of the chat domain. You handle greetings, explanations and general questions through the Chat Assistant. Keep answers friendly and direct.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat';
