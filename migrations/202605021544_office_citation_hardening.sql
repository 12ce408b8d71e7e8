-- Office reports keep their citations next to the facts.
UPDATE agents
SET instructions = instructions || ' Keep citations such as [E1] from the material next to the facts they support.',
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'text_writer' AND instructions IS NOT NULL AND instructions NOT LIKE '%[E1]%';
