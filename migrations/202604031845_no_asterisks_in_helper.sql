-- No markdown asterisks in helper texts.
UPDATE agents
SET instructions = replace(replace(instructions, '*bold* ', ''), '*', ''),
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'helper' AND instructions LIKE '%*%';
