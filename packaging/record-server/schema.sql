-- The shared service record of a service company: every laptop's rows in one table. Run by the
-- database's owner, once to set up and again after an update of the package (each migration
-- runs once):
--   psql -d talvorin -v ON_ERROR_STOP=1 --single-transaction -f schema.sql
-- The programs read talvorin_schema and refuse to send to a schema newer than they know.

CREATE TABLE IF NOT EXISTS talvorin_schema (
    version integer PRIMARY KEY,
    applied_at timestamptz NOT NULL DEFAULT now()
);

-- The technicians' role: it may add rows and read them, never change or remove one. Each
-- technician logs in as a role of their own that is a member of it.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'talvorin_technician') THEN
        CREATE ROLE talvorin_technician NOLOGIN;
    END IF;
END
$$;

\ir migrations/001-operations.sql
