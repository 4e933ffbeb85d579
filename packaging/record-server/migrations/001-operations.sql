-- Version 1: the operations table, the local record's columns plus what the server keeps of
-- each arrival. A released migration never changes; the next version is a file of its own.
DO $$
BEGIN
    IF EXISTS (SELECT FROM talvorin_schema WHERE version >= 1) THEN
        RETURN;
    END IF;

    CREATE TABLE operations (
        id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        uid uuid NOT NULL UNIQUE,
        -- Stamped here, never taken from a laptop: the column is not granted for INSERT.
        received_at timestamptz NOT NULL DEFAULT now(),
        sent_by text NOT NULL DEFAULT session_user,
        host text NOT NULL,
        time text COLLATE "C" NOT NULL,
        program text NOT NULL,
        version text NOT NULL,
        os_user text NOT NULL,
        operation text NOT NULL,
        outcome text NOT NULL,
        message text NOT NULL,
        device_serial text NOT NULL,
        device_address text NOT NULL,
        vendor_id integer NOT NULL,
        product_id integer NOT NULL,
        oib text NOT NULL,
        url text NOT NULL,
        client_subject text NOT NULL,
        client_issuer text NOT NULL,
        client_serial text NOT NULL,
        client_not_before text NOT NULL,
        client_not_after text COLLATE "C" NOT NULL,
        client_md5 text NOT NULL,
        key_md5 text NOT NULL,
        root_subject text NOT NULL,
        root_issuer text NOT NULL,
        root_serial text NOT NULL,
        root_not_before text NOT NULL,
        root_not_after text NOT NULL,
        root_md5 text NOT NULL,
        check_client text NOT NULL,
        check_key text NOT NULL,
        check_root text NOT NULL,
        ssid text NOT NULL,
        auth text NOT NULL,
        version_before text NOT NULL,
        version_after text NOT NULL,
        ftp_host text NOT NULL,
        ftp_dir text NOT NULL,
        ftp_file text NOT NULL,
        -- The serial string when the device has one, its address otherwise, as the programs
        -- name a device.
        device_key text COLLATE "C" GENERATED ALWAYS AS
            (CASE WHEN device_serial <> '' THEN device_serial ELSE device_address END) STORED
    );

    -- The newest successful store per device (--expiring) walks this one device at a time.
    CREATE INDEX operations_stores ON operations (device_key, time DESC, id DESC)
        WHERE operation = 'store' AND outcome = 'ok';
    CREATE INDEX operations_by_time ON operations (time DESC, id DESC);
    CREATE INDEX operations_by_serial ON operations (device_serial);
    CREATE INDEX operations_by_address ON operations (device_address);
    CREATE INDEX operations_by_oib ON operations (oib);

    REVOKE ALL ON operations, talvorin_schema FROM PUBLIC;
    GRANT SELECT ON operations, talvorin_schema TO talvorin_technician;
    GRANT INSERT (uid, host, time, program, version, os_user, operation, outcome, message,
                  device_serial, device_address, vendor_id, product_id, oib, url,
                  client_subject, client_issuer, client_serial, client_not_before,
                  client_not_after, client_md5, key_md5, root_subject, root_issuer, root_serial,
                  root_not_before, root_not_after, root_md5, check_client, check_key,
                  check_root, ssid, auth, version_before, version_after, ftp_host, ftp_dir,
                  ftp_file)
        ON operations TO talvorin_technician;

    INSERT INTO talvorin_schema (version) VALUES (1);
END
$$;
