-- Research supervisors say so when nothing reliable was found.
UPDATE supervisors
SET instructions = instructions || ' When the search finds nothing reliable, say so instead of guessing.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'stealth' AND instructions NOT LIKE '%instead of guessing%';

-- Questions about attached files stay with chat.
UPDATE supervisors
SET instructions = 'You are the Chat Supervisor of the chat domain. You handle greetings, explanations and general questions through the Chat Assistant, and questions about files the user has attached. Keep answers friendly and direct, and let the assistant search when the question needs current facts.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat';
