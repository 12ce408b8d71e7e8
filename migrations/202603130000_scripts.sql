-- Tools can live in script files instead of inline code.
ALTER TABLE tools ADD COLUMN script_path TEXT;

-- First script-backed tools.
INSERT INTO tools (id, name, description, code, language, script_path) VALUES
    (2000001, 'web_search', 'Searches the web', NULL, 'python', 'scripts/web_search.py'),
    (2000002, 'ui_automation', 'Simulates mouse and keyboard input', NULL, 'python', 'scripts/ui_automation.py'),
    (2000003, 'http_request', 'Sends an HTTP request', NULL, 'python', 'scripts/http_request.py'),
    (2000004, 'charting', 'Draws a chart from data', '// Native Implementation', 'native', NULL);
