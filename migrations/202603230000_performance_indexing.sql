-- Lookups by name and domain, workflow status and the link tables.
CREATE INDEX idx_agents_domain ON agents(domain);
CREATE INDEX idx_agents_name ON agents(name);
CREATE INDEX idx_tools_name ON tools(name);
CREATE INDEX idx_supervisors_domain ON supervisors(domain);
CREATE INDEX idx_supervisors_name ON supervisors(name);
CREATE INDEX idx_planners_domain ON planners(domain);
CREATE INDEX idx_planners_name ON planners(name);
CREATE INDEX idx_workflows_name ON workflows(name);
CREATE INDEX idx_workflows_status ON workflows(status);
CREATE INDEX idx_supervisor_agents_ids ON supervisor_agents(supervisor_id, agent_id);
CREATE INDEX idx_agent_planners_ids ON agent_planners(planner_id, agent_id);
