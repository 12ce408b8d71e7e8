-- Describe the document writer's input.
UPDATE tools
SET description = 'Writes a PDF, DOCX, XLSX or CSV report into assets/exports and answers with its path. Input: {"format": "pdf" | "docx" | "xlsx" | "csv", "content": text, "headers": [...], "data": [[...]]}',
    updated_at = CURRENT_TIMESTAMP
WHERE name = 'document_writer' AND language = 'native';
