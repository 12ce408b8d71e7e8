-- Office requests: CSV and export words route here too.
UPDATE supervisors
SET fast_path_keywords = 'pdf, word, excel, docx, xlsx, csv, report, export, document',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'office';
