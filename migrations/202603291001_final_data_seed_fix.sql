-- Replace the seven core supervisors with their corrected rows and rebuild
-- their agent links. Links go first so nothing points at a replaced row.
PRAGMA foreign_keys = OFF;

DELETE FROM supervisor_agents;

INSERT OR REPLACE INTO supervisors (id, name, description, instructions, model, domain, version, created_at, updated_at, code, bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords) VALUES
    (1300000000000000001, 'App Supervisor', 'Manages application tasks', 'You are the App Supervisor. You route application requests to the Text Writer agent and report its result.', 'qwen2.5:7b-instruct', 'app', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, NULL, NULL, 0, 0, 'detailed', 0, NULL),
    (1300000000000000002, 'Web Supervisor', 'Manages browser automation and website tasks', 'You are the Web Supervisor of the web domain. You direct the Web Agent to operate websites: opening pages, clicking, filling in forms and reading dashboards. Check what it reports and summarise what was done.', 'qwen2.5:7b-instruct', 'web', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, 'chrome, browser, automate, website automation, click, type, website, web, dashboard, form, fill, login, interactive', NULL, 10, 0, 'research', 0, NULL),
    (1300000000000000003, 'Stealth Supervisor', 'Manages anonymous web research', 'You are the Stealth Supervisor of the stealth domain. You direct the Stealth Agent to research the web anonymously for current information. Check the findings where it matters and report them with their sources.', 'qwen2.5:7b-instruct', 'stealth', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, 'research, search, browse, internet, query, latest', NULL, 25, 0, 'research', 0, NULL),
    (1300000000000000004, 'Desktop Supervisor', 'Manages desktop files, windows and applications', 'You are the Desktop Supervisor. You direct the desktop agent to operate the user''s computer.', 'qwen2.5:7b-instruct', 'desktop', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, 'app, application, desktop, window, file, directory, find file, locate file, find in pc, search pc, resume', NULL, 25, 1, 'detailed', 0, NULL),
    (1300000000000000005, 'Chat Supervisor', 'Manages conversation and general questions', 'You are the Chat Supervisor of the chat domain. You handle greetings, explanations and general questions through the Chat Assistant. Keep answers friendly and direct.', 'qwen2.5:7b-instruct', 'chat', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, 'hello, hi, help, explain, what if, who are you, tell me about, how can you help, greeting', NULL, 5, 0, 'research', 1, 'explain,summarize,analyze,read,describe,what is this,tell me about,review,interpret,break down,walk me through,who is,how many,what color,find the'),
    (1300000000000000006, 'Vardelin Supervisor', 'Manages music playback', 'You are the Vardelin Supervisor. You direct the Vardelin Agent to play music.', 'qwen2.5:7b-instruct', 'vardelin', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, 'music, play music, play song, audio, song, vardelin, volume, pause, next', NULL, 5, 0, 'detailed', 0, NULL),
    (1300000000000000007, 'Computer Supervisor', 'Manages screen observation and computer inspection', 'You are the Computer Supervisor of the computer domain. You observe and inspect the user''s computer: screenshots, running processes and windows. Describe only what the tools showed.', 'qwen2.5:7b-instruct', 'computer', '1.0.0', '2026-03-29 10:01:00', '2026-03-29 10:01:00', NULL, 0, 'screen, desktop, computer, operate pc, screenshot, capture, observe, inspect, watch, background, running, process, task, currently, list, show, ocr, analyze, vision, image, picture, photo', NULL, 20, 1, 'detailed', 0, NULL);

INSERT INTO supervisor_agents (id, supervisor_id, agent_id) VALUES
    (1600000000000000006, 1300000000000000001, 1100000000000000006),
    (1600000000000000007, 1300000000000000002, 1100000000000000002),
    (1600000000000000008, 1300000000000000003, 1100000000000000001),
    (1600000000000000009, 1300000000000000004, 1100000000000000012),
    (1600000000000000010, 1300000000000000005, 1100000000000000004),
    (1600000000000000011, 1300000000000000006, 1100000000000000008),
    (1600000000000000012, 1300000000000000007, 1100000000000000001),
    (1600000000000000013, 1300000000000000007, 1100000000000000005);

PRAGMA foreign_keys = ON;
