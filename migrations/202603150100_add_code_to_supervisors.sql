ALTER TABLE supervisors ADD COLUMN code TEXT;
