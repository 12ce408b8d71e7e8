-- Keyword lists are compared in lower case without surrounding blanks.
UPDATE supervisors
SET fast_path_keywords = lower(trim(fast_path_keywords))
WHERE fast_path_keywords IS NOT NULL AND fast_path_keywords <> lower(trim(fast_path_keywords));
