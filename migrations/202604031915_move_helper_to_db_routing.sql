-- Route helper questions by keywords stored in the database.
UPDATE supervisors
SET fast_path_keywords = 'kestrune,how to use,usage guide,about this app,how do i use,documentation,website link,official link,help with kestrune,architecture,lattice,swarm,atlas,state sharding,consensus,protocol,schema,technical details,how it works,add agent,create agent,navigation,routes,sections,docs',
    routing_priority = 100,
    updated_at = CURRENT_TIMESTAMP
WHERE domain = 'helper';
