/*
 * Starts a PostgreSQL server for each test, creates the shared record's database and one
 * technician role, and points libpq at a password file for that role. Tests open local records in
 * folders under the server's own, send the waiting rows as the technician, and read the result
 * back with an administrator's query. The password file's path and the cleared variables belong to
 * the process environment, so SetUp settles them before a test body makes its first connection.
 */
#pragma once
// A laptop's local record and a real PostgreSQL holding the shared record, set up as the
// server's README says, with one technician whose password is in a .pgpass of the test's own.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "record/service_record.h"
#include "record/shared/sender.h"
#include "tests/support/postgres_server.h"

inline constexpr const char* kTechnician = "tech07";
// Goes into the password file as it stands, so it must hold no colon or backslash: that format
// needs both escaped.
inline constexpr const char* kTechnicianPassword = "Tajna-Lozinka-2027";

class SharedRecordFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // libpq fills whatever a connection string leaves out from PG* variables, so a developer's
        // own settings could otherwise steer a test to another server.
        for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGSERVICE",
                                 "PGSERVICEFILE", "PGPASSWORD", "PGSSLMODE", "PGCONNECT_TIMEOUT",
                                 "TALVORIN_RECORD", "TALVORIN_RECORD_SERVER"}) {
            unsetenv(name);
        }
        server.onProblem = [](const std::string& problem) { ADD_FAILURE() << problem; };
        ASSERT_TRUE(server.Create());
        server.CreateRecordDatabase("talvorin");
        server.CreateTechnician(kTechnician, kTechnicianPassword);
        WritePassFile(kTechnicianPassword);
    }

    void WritePassFile(const std::string& password) const {
        const auto file = server.Dir() / "pgpass";
        {
            // The inner scope closes the stream, so the line is on disk before a connection reads
            // it. Truncating lets a test call this again to swap the password.
            std::ofstream out(file, std::ios::trunc);
            out << "*:*:*:" << kTechnician << ":" << password << "\n";
        }
        // libpq ignores a password file that group or others may read.
        chmod(file.c_str(), 0600);
        setenv("PGPASSFILE", file.c_str(), 1);
    }

    std::string Technician() const { return server.Conninfo("talvorin", kTechnician); }

    // A laptop's local record in a folder of the server's temporary folder.
    std::unique_ptr<record::ServiceRecord> Laptop(const std::string& name) const {
        record::Failure failure;
        // The name picks the folder, so a second call with the same name reopens the same file.
        auto db =
            record::ServiceRecord::Open(server.Dir() / name / "service-record.db", true, failure);
        EXPECT_TRUE(db) << failure.reason;
        return db;
    }

    record::shared::SendResult Send(record::ServiceRecord& db, int batchRows = 1000) const {
        record::shared::SendOptions options;
        options.batchRows = batchRows;
        return record::shared::SendWaiting(db, Technician(), options);
    }

    // One value of an administrator's query.
    std::string Scalar(const std::string& sql) const {
        PGconn* conn = PQconnectdb(server.Conninfo("talvorin").c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        std::string value;
        // An empty result counts as a failure too, while an SQL NULL reads as an empty string.
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
            value = PQgetvalue(r, 0, 0);
        } else {
            ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
        }
        PQclear(r);
        PQfinish(conn);
        return value;
    }

    // A statement as `conninfo`'s user: empty on success, else the server's message.
    static std::string Try(const std::string& conninfo, const std::string& sql) {
        PGconn* conn = PQconnectdb(conninfo.c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        // The message is copied because PQfinish frees it. A failed connection needs no check of
        // its own: PQexec then gives a null result, whose status is a fatal error.
        std::string error = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                                ? std::string()
                                : std::string(PQerrorMessage(conn));
        PQclear(r);
        PQfinish(conn);
        return error;
    }

    test_support::PostgresServer server;
};

// A row with every column filled, each value telling which row and column it is.
inline record::ServiceRow FullRow(const std::string& tag, const char* operation = "store") {
    record::ServiceRow r;
    r.time = "2027-01-02T10:00:00Z";
    r.program = "quillmount-cli";
    r.version = "1.0." + tag;
    r.user = "user-" + tag;
    r.operation = operation;
    r.outcome = "ok";
    r.message = "message " + tag;
    r.deviceSerial = "SER-" + tag;
    r.deviceAddress = "usbip://127.0.0.1:3240/" + tag;
    r.vendorId = 0x1234;
    r.productId = 0xABCD;
    // Only the tag's first character is used, which keeps eleven characters: tag "c4" gives
    // "1234567890c".
    r.oib = "1234567890" + tag.substr(0, 1);
    r.url = "https://fisk.example/" + tag;
    // The prefix differs by certificate, "CN=client-A" against "CN=root-A", so swapped columns
    // show in a comparison.
    for (auto* c : {&r.client, &r.root}) {
        const std::string which = c == &r.client ? "client-" : "root-";
        c->subject = "CN=" + which + tag;
        c->issuer = "CN=issuer-" + which + tag;
        c->serial = "0A" + which + tag;
        c->notBefore = "2026-01-01T00:00:00Z";
        c->notAfter = "2029-01-01T00:00:00Z";
        c->md5 = "md5-" + which + tag;
    }
    r.keyMd5 = "key-" + tag;
    r.checkClient = "cc-" + tag;
    r.checkKey = "ck-" + tag;
    r.checkRoot = "cr-" + tag;
    r.ssid = "ssid-" + tag;
    r.auth = "WPA2PSK";
    r.versionBefore = "vb-" + tag;
    r.versionAfter = "va-" + tag;
    r.ftpHost = "ftp-" + tag;
    r.ftpDir = "dir-" + tag;
    r.ftpFile = "file-" + tag;
    return r;
}
