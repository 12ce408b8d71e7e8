-- Attached artefacts keep the request in chat.
UPDATE supervisors
SET artifact_fast_path_keywords = 'explain,summarize,analyze,read,describe,what is this,tell me about,review,interpret,break down,walk me through,who is,how many,what color,find the',
    skip_fast_path_if_artifacts = 1,
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'chat';
