-- Text extracted from an attachment is cached with it.
ALTER TABLE attachments ADD COLUMN extracted_content TEXT;
