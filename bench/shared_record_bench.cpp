// The shared record against a local PostgreSQL 15 started for the run: `sync` of 10 000 waiting
// rows (target under 2 s), and `history --shared --expiring 30` over a server holding 1 000 000
// rows (target under 0.5 s). Prints the figures and their ratio to the target; never fails on
// timing.

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "record/service_record.h"
#include "record/shared/outbox.h"
#include "record/shared/sender.h"
#include "record/shared/shared_record.h"
#include "tests/support/postgres_server.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// `count` more rows like the first, each with its own UUID, in one transaction.
bool Multiply(record::ServiceRecord& db, int count) {
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) +
        ") INSERT INTO operations (uid, time, program, version, os_user, operation, outcome,"
        " message, device_serial, device_address, vendor_id, product_id, oib, url,"
        " client_subject, client_issuer, client_serial, client_not_before, client_not_after,"
        " client_md5, key_md5, root_subject, root_issuer, root_serial, root_not_before,"
        " root_not_after, root_md5, check_client, check_key, check_root, ssid, auth,"
        " version_before, version_after, ftp_host, ftp_dir, ftp_file)"
        " SELECT lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||"
        " substr(hex(randomblob(2)), 2) || '-a' || substr(hex(randomblob(2)), 2) || '-' ||"
        " hex(randomblob(6))), time, program, version, os_user, operation, outcome, message,"
        " 'SER-' || i, device_address, vendor_id, product_id, oib, url, client_subject,"
        " client_issuer, client_serial, client_not_before, client_not_after, client_md5, key_md5,"
        " root_subject, root_issuer, root_serial, root_not_before, root_not_after, root_md5,"
        " check_client, check_key, check_root, ssid, auth, version_before, version_after,"
        " ftp_host, ftp_dir, ftp_file FROM n, (SELECT * FROM operations LIMIT 1)";
    return sqlite3_exec(db.Handle(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A million rows over 5 000 devices: a store in every other row, a fifth of the devices'
// newest certificates ending within 30 days.
const char* const kMillionRows =
    "INSERT INTO operations (uid, host, time, program, version, os_user, operation, outcome,"
    " message, device_serial, device_address, vendor_id, product_id, oib, url, client_subject,"
    " client_issuer, client_serial, client_not_before, client_not_after, client_md5, key_md5,"
    " root_subject, root_issuer, root_serial, root_not_before, root_not_after, root_md5,"
    " check_client, check_key, check_root, ssid, auth, version_before, version_after, ftp_host,"
    " ftp_dir, ftp_file)"
    " SELECT gen_random_uuid(), 'laptop-' || (i % 20), to_char(timestamp '2026-01-01' +"
    " i * interval '30 seconds', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " CASE WHEN i % 2 = 0 THEN 'quillmount-cli' ELSE 'meshwarden-cli' END, '1.0.0',"
    " 'tech' || (i % 20), CASE WHEN i % 2 = 0 THEN 'store' ELSE 'wifi-save' END,"
    " CASE WHEN i % 10 = 4 THEN 'failed' ELSE 'ok' END, '', 'REG-' || (i % 5000),"
    " 'usbip://10.0.0.1:3240/1-1', 4660, 43981, '12345678903', '', 'CN=Shop ' || (i % 5000),"
    " 'CN=CA', '01', '2026-01-01T00:00:00Z', to_char(now() + ((i % 5000) % 150 - 10) *"
    " interval '1 day' + (i / 5000) * interval '1 second', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " 'md5', 'md5', 'CN=Root', 'CN=Root', '02', '2020-01-01T00:00:00Z', '2040-01-01T00:00:00Z',"
    " 'md5', 'c', 'k', 'r', '', '', '', '', '', '', '' FROM generate_series(1, 1000000) i";

}  // namespace

int main() {
    test_support::PostgresServer server;
    server.settings = {"shared_buffers=256MB"};
    if (!server.Create()) {
        return 1;
    }
    server.CreateRecordDatabase("talvorin");
    server.CreateTechnician("bench", "Bench-Lozinka-1");
    const auto pass = server.Dir() / "pgpass";
    std::ofstream(pass) << "*:*:*:bench:Bench-Lozinka-1\n";
    chmod(pass.c_str(), 0600);
    setenv("PGPASSFILE", pass.c_str(), 1);
    const std::string conninfo = server.Conninfo("talvorin", "bench");

    // sync of 10 000 waiting rows.
    record::Failure failure;
    auto db =
        record::ServiceRecord::Open(server.Dir() / "laptop" / "service-record.db", true, failure);
    record::ServiceRow row;
    row.time = "2027-01-02T10:00:00Z";
    row.program = "quillmount-cli";
    row.operation = record::kOperationStore;
    row.outcome = record::kOutcomeOk;
    row.client.subject = "CN=Shop";
    row.client.notAfter = "2028-01-01T00:00:00Z";
    if (!db || db->Add(row) || !Multiply(*db, 9999)) {
        std::fprintf(stderr, "shared_record_bench: the local record could not be filled\n");
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    const auto sent = record::shared::SendWaiting(*db, conninfo, {});
    const double syncMs = MsSince(start);
    if (!sent.failure.empty() || sent.sent != 10000) {
        std::fprintf(stderr, "shared_record_bench: sync failed: %s\n", sent.failure.c_str());
        return 1;
    }
    std::printf("sync of %lld waiting rows: %.0f ms, target 2000 ms, ratio %.3f x target\n",
                static_cast<long long>(sent.sent), syncMs, syncMs / 2000.0);

    // history --shared --expiring 30 over a million rows.
    server.Psql("talvorin", "TRUNCATE operations");
    server.Psql("talvorin", kMillionRows);
    server.Psql("talvorin", "VACUUM ANALYZE operations");
    setenv("TALVORIN_RECORD_SERVER", conninfo.c_str(), 1);
    // The table as a terminal gets it: the columns' widths are asked first.
    const record::HistoryCommand history{"quillmount", true, nullptr};
    record::HistoryOptions options;
    options.expiringDays = 30;
    options.terminalWidth = 160;
    double best = 1e9;
    std::size_t lines = 0;
    for (int run = 0; run < 5; ++run) {
        std::ostringstream out;
        std::ostringstream err;
        start = std::chrono::steady_clock::now();
        const int exit = record::shared::RunSharedHistory(history, options, out, err);
        const double ms = MsSince(start);
        if (exit != 0) {
            std::fprintf(stderr, "shared_record_bench: %s", err.str().c_str());
            return 1;
        }
        best = std::min(best, ms);
        const std::string text = out.str();
        lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string total = server.Psql("talvorin", "SELECT count(*) FROM operations");
    total.erase(total.find_last_not_of("\n") + 1);
    std::printf(
        "history --shared --expiring 30 over %s rows: %zu devices listed, %.0f ms (best of 5),"
        " target 500 ms, ratio %.3f x target\n",
        total.c_str(), lines - 1, best, best / 500.0);
    return 0;
}
