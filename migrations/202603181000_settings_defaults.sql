-- Model and loop defaults.
INSERT OR IGNORE INTO settings (id, key, value) VALUES
    (1000101, 'title_generator_model', 'qwen2.5:7b-instruct'),
    (1000102, 'default_chat_model', 'qwen2.5:7b-instruct'),
    (1000103, 'max_iterations', '10');
UPDATE settings SET value = 'qwen2.5:7b-instruct', updated_at = CURRENT_TIMESTAMP WHERE key = 'default_chat_model' AND value = 'llama3';
UPDATE settings SET value = '10', updated_at = CURRENT_TIMESTAMP WHERE key = 'max_iterations' AND value = '5';
