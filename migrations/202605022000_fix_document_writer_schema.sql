-- Describe the document writer's input.
UPDATE tools
SET description = 'Writes a report file into assets/exports. Input: {"format": "pdf" | "docx" | "xlsx" | "csv", "content": text, sections or items, "headers": [...], "data": [[...]]}; answers with the path of the file',
    updated_at = CURRENT_TIMESTAMP
WHERE name = 'document_writer' AND language = 'native';
