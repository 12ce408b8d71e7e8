-- Formatting follows the report style stored per supervisor.
UPDATE supervisors SET report_style = 'research' WHERE domain IN ('web', 'stealth', 'chat') AND report_style <> 'research';
UPDATE supervisors SET report_style = 'detailed' WHERE report_style IS NULL OR report_style = '';
