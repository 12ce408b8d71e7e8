-- Domain names follow the supervisor that owns them.
UPDATE agents SET domain = 'web_supervisor' WHERE domain = 'web';
UPDATE agents SET domain = 'orchestrator' WHERE domain IN ('planner', 'master');

-- Preambles written for the agents' real roles.
UPDATE agents
SET instructions = 'You are a ' || COALESCE(domain, 'desktop') || ' agent. Use your tools to complete the task and reply with one JSON object per turn.'
WHERE instructions IS NULL OR instructions = '';

INSERT INTO agents (id, name, description, instructions, model, domain, version) VALUES
    (1000001, 'Master Orchestrator', 'Primary system planner', 'You are the Master Orchestrator. Split the request into steps for the domain agents and combine their results. Reply in JSON.', 'qwen2.5:7b-instruct', 'orchestrator', '1.0.0'),
    (1000002, 'Web Agent', 'Browser automation agent', 'You are the Web Agent. Operate websites with the browser tools. Reply with one JSON object per turn.', 'qwen2.5:7b-instruct', 'web_supervisor', '1.0.0'),
    (1000003, 'Web Planner', 'Web task planner', 'Plan web tasks as short ordered steps.', 'llama3', 'web_planner', '1.0.0'),
    (1000004, 'Chat Assistant', 'General chat and help', 'You are the Chat Assistant. Answer the user helpfully. Reply with one JSON object per turn.', 'llama3', 'chat', '1.0.0'),
    (1000005, 'Desktop Supervisor', 'Desktop automation agent', 'You operate the desktop: find files, launch apps and control windows. Reply with one JSON object per turn.', 'qwen2.5:7b-instruct', 'desktop', '1.0.0'),
    (1000006, 'Desktop Planner', 'Desktop task planner', 'Plan desktop tasks as short ordered steps.', 'llama3:latest', 'desktop_planner', '1.0.0'),
    (1000007, 'Vardelin Agent', 'Music playback agent', 'You control music playback. Reply with one JSON object per turn.', 'llama3:latest', 'vardelin', '1.0.0'),
    (1000008, 'Vardelin Planner', 'Music task planner', 'Plan music tasks as short ordered steps.', 'llama3:latest', 'vardelin_planner', '1.0.0');
