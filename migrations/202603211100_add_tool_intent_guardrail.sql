-- Intent words a request must contain before a tool may run.
ALTER TABLE tools ADD COLUMN required_intent TEXT;

UPDATE tools SET required_intent = 'chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped' WHERE name = 'charting';
