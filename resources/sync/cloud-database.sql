-- The schema of Tavrelin's sync server: one schema per container, the account of a client is the role it logs in
-- as, and row-level security keeps every account to its own rows. Run by the server's owner (a role that may create
-- roles), once per container and again after an upgrade:
--
--   psql -v schema=tavrelin -f cloud-database.sql
--
-- Users are roles that are members of tavrelin_users (see docs/sync-server.md).
\set ON_ERROR_STOP on
\if :{?schema}
\else
\set schema tavrelin
\endif

SET client_min_messages = warning;
BEGIN;

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'tavrelin_users') THEN
        CREATE ROLE tavrelin_users NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS :"schema";
SET LOCAL search_path TO :"schema";
GRANT USAGE ON SCHEMA :"schema" TO tavrelin_users;

CREATE SEQUENCE IF NOT EXISTS change_seq;
CREATE SEQUENCE IF NOT EXISTS tag_seq;
GRANT USAGE ON SEQUENCE change_seq, tag_seq TO tavrelin_users;

-- One row per account: the secret its push channel is named after, where its change logs were compacted, its quota.
CREATE TABLE IF NOT EXISTS accounts (
    owner name PRIMARY KEY DEFAULT current_user,
    channel_secret text NOT NULL DEFAULT gen_random_uuid()::text,
    compacted_seq bigint NOT NULL DEFAULT 0,
    quota_bytes bigint
);

-- state: 1 live, 2 deleted by a client, 3 deleted by a reset (writes fail until the zone is made again).
CREATE TABLE IF NOT EXISTS zones (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    state smallint NOT NULL,
    life bigint NOT NULL,
    compacted_seq bigint NOT NULL DEFAULT 0,
    changed_seq bigint NOT NULL,
    PRIMARY KEY (owner, zone_name)
);
CREATE INDEX IF NOT EXISTS zones_changed ON zones (owner, changed_seq);

CREATE TABLE IF NOT EXISTS records (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    record_name text NOT NULL,
    record_type text NOT NULL,
    change_tag bigint NOT NULL,
    change_seq bigint NOT NULL,
    created timestamptz NOT NULL,
    modified timestamptz NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    fields bytea,
    assets bytea,
    size bigint NOT NULL DEFAULT 0,
    targets text[] NOT NULL DEFAULT '{}',
    -- The name leads, so a lookup by names uses this key even before the table has statistics.
    PRIMARY KEY (record_name, zone_name, owner)
);
-- The feed walks a zone's changes in order. Partial, so that only a query naming a feed position can use it: on a
-- table without statistics yet (a server's first upload) the planner takes any index that matches the owner and
-- the zone, and a lookup by record names walked the whole zone through this one. Every position is above 0. It
-- replaces records_feed of earlier versions of this script, which served lookups that way.
CREATE INDEX IF NOT EXISTS records_feed_positions ON records (owner, zone_name, change_seq) WHERE change_seq > 0;
DROP INDEX IF EXISTS records_feed;
-- Only the few records that go with another one are in this index, so other writes never touch it.
CREATE INDEX IF NOT EXISTS records_targets ON records USING gin (targets) WHERE targets <> '{}';

CREATE TABLE IF NOT EXISTS subscriptions (
    owner name NOT NULL DEFAULT current_user,
    subscription_id text NOT NULL,
    PRIMARY KEY (owner, subscription_id)
);

-- The container's public database: every account reads it, only the owner writes it.
CREATE TABLE IF NOT EXISTS public_records (
    zone_name text NOT NULL,
    record_name text NOT NULL,
    record_type text NOT NULL,
    change_tag bigint NOT NULL,
    change_seq bigint NOT NULL,
    created timestamptz NOT NULL,
    modified timestamptz NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    fields bytea,
    assets bytea,
    size bigint NOT NULL DEFAULT 0,
    targets text[] NOT NULL DEFAULT '{}',
    PRIMARY KEY (record_name, zone_name)
);

ALTER TABLE accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE records ENABLE ROW LEVEL SECURITY;
ALTER TABLE subscriptions ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS own_rows ON accounts;
CREATE POLICY own_rows ON accounts USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON zones;
CREATE POLICY own_rows ON zones USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON records;
CREATE POLICY own_rows ON records USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON subscriptions;
CREATE POLICY own_rows ON subscriptions USING (owner = current_user) WITH CHECK (owner = current_user);

-- An account may make its own row but never set its quota or move its compaction mark. It may lock its row: every
-- request that numbers the account's changes holds that lock from before the numbering to its commit, so positions
-- are committed in the order they were given and a reader past one position has seen every one below it (the
-- upkeep below takes it too). Row-level security keeps each account to its own row's lock.
GRANT SELECT, INSERT (owner), UPDATE (owner) ON accounts TO tavrelin_users;
GRANT SELECT, INSERT, UPDATE, DELETE ON zones, records, subscriptions TO tavrelin_users;
GRANT SELECT ON public_records TO tavrelin_users;

-- Owner-only upkeep. Tokens from before a compaction stop working (clients fetch again from the start).
CREATE OR REPLACE FUNCTION compact_change_log(account name) RETURNS void LANGUAGE sql SET search_path FROM CURRENT AS $fn$
    SELECT FROM accounts WHERE owner = account FOR NO KEY UPDATE;
    DELETE FROM records WHERE owner = account AND deleted;
    UPDATE zones SET compacted_seq = nextval('change_seq') WHERE owner = account;
    UPDATE accounts SET compacted_seq = nextval('change_seq') WHERE owner = account;
$fn$;

-- Deletes an account's zone as a reset of its cloud data does.
CREATE OR REPLACE FUNCTION reset_zone(account name, zone text) RETURNS void LANGUAGE sql SET search_path FROM CURRENT AS $fn$
    SELECT FROM accounts WHERE owner = account FOR NO KEY UPDATE;
    DELETE FROM records WHERE owner = account AND zone_name = zone;
    INSERT INTO zones (owner, zone_name, state, life, changed_seq) VALUES (account, zone, 3, 0, nextval('change_seq'))
    ON CONFLICT (owner, zone_name) DO UPDATE SET state = 3, changed_seq = excluded.changed_seq;
$fn$;

-- Bytes an account may keep; NULL: no limit.
CREATE OR REPLACE FUNCTION set_quota(account name, bytes bigint) RETURNS void LANGUAGE sql SET search_path FROM CURRENT AS $fn$
    INSERT INTO accounts (owner, quota_bytes) VALUES (account, bytes)
    ON CONFLICT (owner) DO UPDATE SET quota_bytes = excluded.quota_bytes;
$fn$;

REVOKE ALL ON FUNCTION compact_change_log(name), reset_zone(name, text), set_quota(name, bigint) FROM PUBLIC;

COMMIT;
