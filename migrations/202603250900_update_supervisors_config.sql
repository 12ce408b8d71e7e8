-- Research domains show a research report; operational domains hide their evidence.
UPDATE supervisors SET report_style = 'research' WHERE domain IN ('web', 'stealth', 'chat');
UPDATE supervisors SET hide_evidence = 1 WHERE domain IN ('desktop', 'computer');
UPDATE supervisors SET report_style = 'detailed' WHERE domain IN ('app', 'desktop', 'vardelin', 'computer');
