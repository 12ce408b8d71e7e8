-- Planners get their own table.
CREATE TABLE planners (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    instructions TEXT,
    model TEXT,
    domain TEXT NOT NULL,
    version TEXT,
    code TEXT
);

CREATE TABLE agent_planners (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    planner_id INTEGER NOT NULL REFERENCES planners(id),
    agent_id INTEGER NOT NULL REFERENCES agents(id)
);

-- Move the planner agents over.
INSERT INTO planners (id, name, description, instructions, model, domain, version, code)
SELECT id, name, description, instructions, model, COALESCE(domain, 'planner'), version, code
FROM agents
WHERE instr(COALESCE(domain, ''), '_planner') > 0 OR instr(name, 'Planner') > 0;

DELETE FROM agents
WHERE instr(COALESCE(domain, ''), '_planner') > 0 OR instr(name, 'Planner') > 0;
