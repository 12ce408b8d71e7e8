-- Chat questions about attached files are answered from the conversation's context.
UPDATE supervisors
SET description = 'Manages conversation, general questions and attached files',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat';
