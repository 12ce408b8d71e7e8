-- Routing metadata for supervisors: fast-path keywords, verification agent,
-- priority and how the answer is shown.
ALTER TABLE supervisors ADD COLUMN fast_path_keywords TEXT;
ALTER TABLE supervisors ADD COLUMN verification_agent_id BIGINT;
ALTER TABLE supervisors ADD COLUMN routing_priority INTEGER DEFAULT 0;
ALTER TABLE supervisors ADD COLUMN hide_evidence BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE supervisors ADD COLUMN report_style TEXT DEFAULT 'detailed';

UPDATE supervisors SET routing_priority = 10, fast_path_keywords = 'chrome, browser, website, web, click, form, login' WHERE domain = 'web';
UPDATE supervisors SET routing_priority = 25, fast_path_keywords = 'research, search, browse, internet' WHERE domain = 'stealth';
UPDATE supervisors SET routing_priority = 25, fast_path_keywords = 'app, application, desktop, window, file, directory' WHERE domain = 'desktop';
UPDATE supervisors SET routing_priority = 5, fast_path_keywords = 'hello, hi, help, explain, who are you' WHERE domain = 'chat';
UPDATE supervisors SET routing_priority = 5, fast_path_keywords = 'music, play music, song, volume' WHERE domain = 'vardelin';
UPDATE supervisors SET routing_priority = 20, fast_path_keywords = 'screen, screenshot, computer, process, running' WHERE domain = 'computer';
