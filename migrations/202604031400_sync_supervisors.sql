-- Every supervisor runs on the default model and has a version.
UPDATE supervisors SET model = 'qwen2.5:7b-instruct' WHERE model IS NULL OR model = '';
UPDATE supervisors SET version = '1.0.0' WHERE version IS NULL OR version = '';
