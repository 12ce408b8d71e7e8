-- Native document writer (PDF, DOCX, XLSX, CSV).
INSERT OR IGNORE INTO tools (id, name, description, code, language, version, created_at, updated_at, script_path, required_intent, safety_level) VALUES
    (1200000000000000028, 'document_writer', 'Writes a PDF, DOCX, XLSX or CSV report into assets/exports and answers with its path. Input: {"format": "pdf" | "docx" | "xlsx" | "csv", "content": text, "headers": [...], "data": [[...]]}', '// Native Implementation', 'native', '1.0.0', '2026-03-29 12:00:00', '2026-03-29 12:00:00', NULL, NULL, 'standard');

INSERT OR IGNORE INTO agent_tools (id, agent_id, tool_id) VALUES
    (1500000000000000041, 1100000000000000012, 1200000000000000028),
    (1500000000000000042, 1100000000000000008, 1200000000000000028);

-- Supervisor for document deliveries.
INSERT OR IGNORE INTO supervisors (id, name, description, instructions, model, domain, version, created_at, updated_at, code, bypass_synthesizer, fast_path_keywords, verification_agent_id, routing_priority, hide_evidence, report_style, skip_fast_path_if_artifacts, artifact_fast_path_keywords) VALUES
    (1300000000000000008, 'Office Supervisor', 'Manages PDF, Word, Excel and CSV documents', 'You are the Office Supervisor of the office domain. You deliver PDF, Word and Excel files written by the Text Writer with the document_writer tool.', 'qwen2.5:7b-instruct', 'office', '1.0.0', '2026-03-29 12:00:00', '2026-03-29 12:00:00', NULL, 0, 'pdf, word, excel, docx, xlsx, report, document', NULL, 25, 1, 'delivery', 0, NULL);
