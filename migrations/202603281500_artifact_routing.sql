-- Keywords that keep a request on a supervisor when artefacts are attached.
ALTER TABLE supervisors ADD COLUMN artifact_fast_path_keywords TEXT;

UPDATE supervisors
SET artifact_fast_path_keywords = 'explain,summarize,analyze,read,describe,what is this,tell me about,review'
WHERE domain = 'chat';

-- Texts for routing requests that carry artefacts; a value the user changed is kept.
INSERT INTO settings (id, key, value) VALUES
    (abs(random() % 9223372036854775807), 'artifact_routing_hint', '[ARTIFACTS ATTACHED] The user has selected local file artifacts as context for this request. Route to ''chat'' or ''vision'' domain so the agent can answer from the attached content. Do NOT route to ''stealth'' (search) unless the user explicitly asks to search the web. The attached artifacts contain the information needed to answer.'),
    (abs(random() % 9223372036854775807), 'artifact_context_header', 'ATTACHED ARTIFACTS (the user explicitly selected these as context — use them to answer):'),
    (abs(random() % 9223372036854775807), 'artifact_default_domain', 'chat'),
    (abs(random() % 9223372036854775807), 'artifact_media_domain', 'chat')
ON CONFLICT(key) DO NOTHING;
