// The shared record against a real PostgreSQL 15: rows sent exactly once however a send ends,
// the technicians' role, the fleet's --expiring, and the servers a laptop refuses.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "record/history_columns.h"
#include "record/history_table.h"
#include "record/shared/outbox.h"
#include "record/shared/pg_session.h"
#include "record/shared/shared_history.h"
#include "shared_fixture.h"

namespace {

using record::ServiceRow;
using record::shared::PgSession;

// Counts both sides of a send: the server's rows through the administrator's query, the unsent
// ones from the local file. Total and distinct uids together tell a lost row from a doubled one.
class SharedRecordTest : public SharedRecordFixture {
  protected:
    // May return null after noting the failure, so callers assert on the session before they use
    // it.
    std::unique_ptr<PgSession> Session() const {
        std::string failure;
        auto session = PgSession::Connect(Technician(), "test", std::nullopt, failure);
        EXPECT_TRUE(session) << failure;
        return session;
    }
    int64_t ServerRows() const { return std::stoll(Scalar("SELECT count(*) FROM operations")); }
    int64_t DistinctUids() const {
        return std::stoll(Scalar("SELECT count(DISTINCT uid) FROM operations"));
    }
    static int64_t Waiting(record::ServiceRecord& db) {
        record::Failure failure;
        return record::shared::WaitingCount(db, failure);
    }
    // Numbers the tags from 0, so tag "c" and count 7 give "message c0" to "message c6"; tests
    // rely on those texts. A failed ASSERT here leaves only this helper, not the calling test.
    static void AddRows(record::ServiceRecord& db, int count, const std::string& tag) {
        for (int i = 0; i < count; ++i) {
            ServiceRow row = FullRow(tag + std::to_string(i));
            ASSERT_FALSE(db.Add(row));
        }
    }
};

TEST_F(SharedRecordTest, EachRowArrivesOnceWithEveryColumnAndASecondSendAddsNothing) {
    auto db = Laptop("laptop");
    // Add returns something that is true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(db->Add(FullRow("A")));
    ASSERT_FALSE(db->Add(FullRow("B", "wifi-save")));
    ASSERT_EQ(Waiting(*db), 2);

    const auto first = Send(*db);
    EXPECT_EQ(first.failure, "");
    EXPECT_EQ(first.sent, 2);
    EXPECT_EQ(first.alreadyThere, 0);
    EXPECT_EQ(Waiting(*db), 0);
    ASSERT_EQ(ServerRows(), 2);

    // Every column by its server name, against values that name their own column.
    record::Failure failure;
    const auto local = db->Rows({}, failure);
    ASSERT_EQ(local.size(), 2u);
    for (const ServiceRow& row : local) {
        // "message " is eight characters long, so the rest is the tag, "A" or "B". One-letter tags
        // also make the oib below end in the whole tag.
        const std::string tag = row.message.substr(8);
        // The left side is an SQL expression, not always a bare column. The cast matters for the
        // two comparisons at the end: a boolean cast to text reads "true", where libpq would
        // otherwise hand over "t".
        const std::pair<const char*, std::string> expected[] = {
            {"uid::text", row.uid},
            {"time", "2027-01-02T10:00:00Z"},
            {"program", "quillmount-cli"},
            {"version", "1.0." + tag},
            {"os_user", "user-" + tag},
            {"operation", tag == "A" ? "store" : "wifi-save"},
            {"outcome", "ok"},
            {"message", "message " + tag},
            {"device_serial", "SER-" + tag},
            {"device_address", "usbip://127.0.0.1:3240/" + tag},
            {"vendor_id::text", std::to_string(0x1234)},
            {"product_id::text", std::to_string(0xABCD)},
            {"oib", "1234567890" + tag},
            {"url", "https://fisk.example/" + tag},
            {"client_subject", "CN=client-" + tag},
            {"client_issuer", "CN=issuer-client-" + tag},
            {"client_serial", "0Aclient-" + tag},
            {"client_not_before", "2026-01-01T00:00:00Z"},
            {"client_not_after", "2029-01-01T00:00:00Z"},
            {"client_md5", "md5-client-" + tag},
            {"key_md5", "key-" + tag},
            {"root_subject", "CN=root-" + tag},
            {"root_issuer", "CN=issuer-root-" + tag},
            {"root_serial", "0Aroot-" + tag},
            {"root_not_before", "2026-01-01T00:00:00Z"},
            {"root_not_after", "2029-01-01T00:00:00Z"},
            {"root_md5", "md5-root-" + tag},
            {"check_client", "cc-" + tag},
            {"check_key", "ck-" + tag},
            {"check_root", "cr-" + tag},
            {"ssid", "ssid-" + tag},
            {"auth", "WPA2PSK"},
            {"version_before", "vb-" + tag},
            {"version_after", "va-" + tag},
            {"ftp_host", "ftp-" + tag},
            {"ftp_dir", "dir-" + tag},
            {"ftp_file", "file-" + tag},
            {"sent_by", kTechnician},
            {"device_key", "SER-" + tag},
            {"(received_at > now() - interval '1 minute')::text", "true"},
            {"(host <> '')::text", "true"},
        };
        // Each value is fetched by uid because Scalar reads only the first row of a result and the
        // table holds two.
        for (const auto& [column, value] : expected) {
            EXPECT_EQ(Scalar(std::string("SELECT ") + column + " FROM operations WHERE uid = '" +
                             row.uid + "'"),
                      value)
                << column;
        }
    }

    // Both rows are marked as sent by now, so this send finds nothing waiting and the server's
    // count must stay at 2.
    const auto second = Send(*db);
    EXPECT_EQ(second.failure, "");
    EXPECT_EQ(second.sent, 0);
    EXPECT_EQ(ServerRows(), 2);
}

TEST_F(SharedRecordTest, OlderRowsGetADistinctUuidWhenTheFileIsMigrated) {
    // The same path that Laptop("old") opens, needed here for the raw SQLite handle.
    const auto file = server.Dir() / "old" / "service-record.db";
    {
        // The inner scope closes the record before the raw connection changes the table underneath
        // it.
        auto db = Laptop("old");
        AddRows(*db, 3, "o");
    }
    // Back to version 3, as a file written before the shared record existed.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // The indexes go first, since SQLite refuses to drop a column that an index uses. Setting
    // user_version back is part of the disguise: the file must look old to the next open, not just
    // lack two columns.
    ASSERT_EQ(sqlite3_exec(raw,
                           "DROP INDEX operations_by_uid; DROP INDEX operations_waiting;"
                           " ALTER TABLE operations DROP COLUMN uid;"
                           " ALTER TABLE operations DROP COLUMN sent; PRAGMA user_version = 3",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    // Opening the file again has to bring back both columns and give the three existing rows their
    // uids.
    auto db = Laptop("old");
    record::Failure failure;
    const auto rows = db->Rows({}, failure);
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> uids;
    for (const ServiceRow& row : rows) {
        EXPECT_EQ(row.uid.size(), 36u) << row.uid;
        // In the 36-character text form, eight digits, a dash, four digits and a dash fill
        // positions 0 to 13, so position 14 holds the UUID's version digit.
        EXPECT_EQ(row.uid[14], '4') << row.uid;
        uids.insert(row.uid);
    }
    EXPECT_EQ(uids.size(), 3u);
    // The old file had no sent mark, so rows from before the migration must all count as waiting.
    EXPECT_EQ(Waiting(*db), 3);
    EXPECT_EQ(Send(*db).sent, 3);
    EXPECT_EQ(DistinctUids(), 3);
}

// However a send is cut off, every row arrives and none twice.
TEST_F(SharedRecordTest, ACutOffSendLosesNoRowAndDoublesNone) {
    struct Case {
        const char* name;
        std::function<void()> cut;   // before the first send
        std::function<void()> heal;  // before the second
        int sentBeforeTheCut;        // whole batches of three committed and marked
    };
    auto db = Laptop("laptop");
    // Batches of three split these as c0 to c2, c3 to c5, and c6 alone. A cut at c4 therefore
    // leaves the first batch committed and must undo c3 with the rest of the second.
    AddRows(*db, 7, "c");
    // The backend ends itself while it inserts the fifth row, in the second batch of three.
    const std::string killer =
        "CREATE FUNCTION cut() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.message = 'message c4' THEN PERFORM pg_terminate_backend(pg_backend_pid());"
        " PERFORM pg_sleep(5); END IF; RETURN NEW; END $$;"
        " CREATE TRIGGER cut BEFORE INSERT ON operations FOR EACH ROW EXECUTE FUNCTION cut()";
    // In the first case the terminate call only signals the backend; the sleep after it keeps the
    // insert from finishing before the signal takes effect. Healing drops the trigger but leaves
    // the function, which does nothing without it.
    const Case cases[] = {
        {"connection terminated in the middle of a batch", [&] { server.Psql("talvorin", killer); },
         [&] { server.Psql("talvorin", "DROP TRIGGER cut ON operations"); }, 3},
        {"server stopped", [&] { server.Stop(); }, [&] { ASSERT_TRUE(server.Start()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides start over for each case: the previous one left seven rows on the server and
        // seven marked as sent, so without the reset the next send would have nothing to do.
        server.Psql("talvorin", "TRUNCATE operations");
        sqlite3_exec(db->Handle(), "UPDATE operations SET sent = 0", nullptr, nullptr, nullptr);
        c.cut();
        const auto cutOff = Send(*db, 3);
        EXPECT_NE(cutOff.failure, "");
        EXPECT_EQ(cutOff.failure.find('\n'), std::string::npos) << cutOff.failure;
        EXPECT_EQ(cutOff.sent, c.sentBeforeTheCut);
        // Rows of an unfinished batch still count as waiting: 7 - 3 = 4 after the killed backend,
        // and all 7 when the server was stopped.
        EXPECT_EQ(cutOff.waiting, 7 - cutOff.sent);
        c.heal();
        // Checked only after healing, because the query needs a running server. Equality means
        // that what the laptop reported as sent is exactly what was committed, with no part of a
        // broken batch.
        EXPECT_EQ(ServerRows(), cutOff.sent);
        const auto healed = Send(*db, 3);
        EXPECT_EQ(healed.failure, "");
        // The second send picks up where the first ended, 3 + 4 or 0 + 7, rather than sending
        // everything again.
        EXPECT_EQ(cutOff.sent + healed.sent, 7);
        EXPECT_EQ(ServerRows(), 7);
        EXPECT_EQ(DistinctUids(), 7);
        EXPECT_EQ(Waiting(*db), 0);
    }
}

TEST_F(SharedRecordTest, RowsTheServerCommittedButTheLaptopNeverMarkedAreNotDoubled) {
    auto db = Laptop("laptop");
    AddRows(*db, 5, "m");
    // Five rows in batches of two take three commits, the last with a single row.
    ASSERT_EQ(Send(*db, 2).sent, 5);
    // As if the connection broke between the server's commit and the local mark.
    ASSERT_EQ(sqlite3_exec(db->Handle(), "UPDATE operations SET sent = 0 WHERE id > 2", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const auto again = Send(*db, 2);
    EXPECT_EQ(again.failure, "");
    // Ids 3, 4 and 5 go out again. They count as sent because the laptop may now mark them, and
    // also as already there because the server recognised them, so its total stays at 5.
    EXPECT_EQ(again.sent, 3);
    EXPECT_EQ(again.alreadyThere, 3);
    EXPECT_EQ(ServerRows(), 5);
}

TEST_F(SharedRecordTest, TwoLaptopsSendAtOnce) {
    auto first = Laptop("first");
    auto second = Laptop("second");
    AddRows(*first, 300, "f");
    AddRows(*second, 300, "s");
    record::shared::SendResult a;
    record::shared::SendResult b;
    // Each thread has its own local record and writes only its own result, so nothing but the
    // server is shared. 300 rows in batches of 25 make 12 batches per laptop, which gives the two
    // sends many chances to interleave. The results are read only after both joins.
    std::thread one([&] { a = Send(*first, 25); });
    std::thread two([&] { b = Send(*second, 25); });
    one.join();
    two.join();
    EXPECT_EQ(a.failure, "");
    EXPECT_EQ(b.failure, "");
    EXPECT_EQ(a.sent + b.sent, 600);
    EXPECT_EQ(ServerRows(), 600);
    EXPECT_EQ(DistinctUids(), 600);
}

TEST_F(SharedRecordTest, TheTechniciansRoleMayAddAndReadButNeverRewrite) {
    auto db = Laptop("laptop");
    AddRows(*db, 1, "r");
    ASSERT_EQ(Send(*db).sent, 1);
    struct Case {
        const char* sql;
        bool allowed;
    };
    // The INSERT on operations names received_at and host. A technician can add rows, yet this one
    // must be refused, so a client cannot choose those two values itself.
    const Case cases[] = {
        {"SELECT count(*) FROM operations", true},
        {"SELECT max(version) FROM talvorin_schema", true},
        {"UPDATE operations SET message = 'rewritten'", false},
        {"DELETE FROM operations", false},
        {"TRUNCATE operations", false},
        {"INSERT INTO operations (uid, received_at, host) VALUES (gen_random_uuid(), now(), 'h')",
         false},
        {"INSERT INTO talvorin_schema (version) VALUES (99)", false},
        {"DROP TABLE operations", false},
    };
    for (const Case& c : cases) {
        // Each statement runs on a connection of its own and would commit at once, so a wrongly
        // allowed rewrite would still be visible to the check after the loop.
        const std::string error = Try(Technician(), c.sql);
        EXPECT_EQ(error.empty(), c.allowed) << c.sql << ": " << error;
    }
    EXPECT_EQ(Scalar("SELECT message FROM operations"), "message r0");
}

ServiceRow Store(const std::string& device, const std::string& time, const std::string& user,
                 std::time_t notAfter, const char* outcome = "ok") {
    // FullRow supplies the operation "store" and a fixed end date for the root certificate; only
    // the client certificate's end date is set from the argument.
    ServiceRow r = FullRow("x");
    r.deviceSerial = device;
    r.time = time;
    r.user = user;
    r.outcome = outcome;
    std::tm utc{};
    // Broken down in UTC because the format below ends in a literal Z.
    gmtime_r(&notAfter, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    r.client.notAfter = text;
    return r;
}

TEST_F(SharedRecordTest, ExpiringNamesTheNewestStoreOfEachDeviceAcrossLaptops) {
    // Taken once and also handed to the query, so the end dates and the 30-day limit are measured
    // from the same moment.
    const std::time_t now = std::time(nullptr);
    const std::time_t day = 86400;
    auto ana = Laptop("ana");
    auto ivo = Laptop("ivo");
    struct Row {
        record::ServiceRecord* laptop;
        ServiceRow row;
    };
    // The store times are fixed and decide which row is newest; only the certificates' end dates
    // move with the clock.
    const Row rows[] = {
        // D1: Ivo's newer store ends in 100 days, so Ana's older, soon-ending one is history.
        {ana.get(), Store("D1", "2027-01-01T08:00:00Z", "ana", now + 10 * day)},
        {ivo.get(), Store("D1", "2027-01-02T08:00:00Z", "ivo", now + 100 * day)},
        // D2: Ana's newer store ends in 20 days.
        {ivo.get(), Store("D2", "2027-01-01T09:00:00Z", "ivo", now + 5 * day)},
        {ana.get(), Store("D2", "2027-01-02T09:00:00Z", "ana", now + 20 * day + 3600)},
        // D3: a newer failed store counts for nothing.
        {ana.get(), Store("D3", "2027-01-01T10:00:00Z", "ana", now + 200 * day)},
        {ivo.get(), Store("D3", "2027-01-02T10:00:00Z", "ivo", now + 1 * day, "failed")},
        // D4 ends in 40 days; D5 ended three days ago.
        {ivo.get(), Store("D4", "2027-01-01T11:00:00Z", "ivo", now + 40 * day)},
        {ivo.get(), Store("D5", "2027-01-01T12:00:00Z", "ivo", now - 3 * day - 60)},
    };
    for (const Row& r : rows) {
        ASSERT_FALSE(r.laptop->Add(r.row));
    }
    // Ana sends everything before Ivo, so for D2 the older store reaches the server last. Newest
    // must therefore go by the row's own time, not by its arrival.
    ASSERT_EQ(Send(*ana).sent, 3);
    ASSERT_EQ(Send(*ivo).sent, 5);

    auto session = Session();
    ASSERT_TRUE(session);
    record::shared::SharedQuery query;
    // Of the newest successful stores, D2 with 20 days left falls inside the limit and so does D5,
    // already ended. D1 with 100, D3 with 200 and D4 with 40 stay out.
    query.expiringDays = 30;
    query.now = now;
    std::vector<std::string> found;
    const std::string failure =
        record::shared::QueryShared(*session, query, std::nullopt, [&](ServiceRow&& row) {
            // The user comes back as "name@host"; the host depends on the machine running the
            // test, so it is cut off before comparing.
            found.push_back(row.deviceSerial + " " + row.user.substr(0, row.user.find('@')) + " " +
                            row.time);
        });
    EXPECT_EQ(failure, "");
    // Comparing whole vectors checks the order of the rows as well as which ones are listed.
    EXPECT_EQ(found, (std::vector<std::string>{"D2 ana 2027-01-02T09:00:00Z",
                                               "D5 ivo 2027-01-01T12:00:00Z"}));
}

// A terminal's table is laid out before its first row: the server's widths must bound every
// cell the printer then shows, the user's "@host" included.
TEST_F(SharedRecordTest, TheServersColumnWidthsBoundEveryCellOfTheListing) {
    const std::time_t now = std::time(nullptr);
    auto ana = Laptop("ana");
    ServiceRow longOne = Store("A-VERY-LONG-DEVICE-SERIAL-0001", "2027-01-01T08:00:00Z",
                               "technician-with-a-long-name", now + 3 * 86400);
    // Letters such as č take two bytes in UTF-8 but one column on screen, so bytes and display
    // width differ in this text.
    longOne.message = "Spremljeno: čćžšđ " + std::string(70, 'x');
    longOne.client.subject = "CN=Trgovina Šibenik d.o.o., O=" + std::string(40, 'y');
    const ServiceRow rows[] = {longOne, Store("D2", "2027-01-02T08:00:00Z", "ivo", now + 86400)};
    for (const ServiceRow& row : rows) {
        ASSERT_FALSE(ana->Add(row));
    }
    ASSERT_EQ(Send(*ana).sent, 2);
    auto session = Session();
    ASSERT_TRUE(session);
    // The certificates end in 3 days and in 1 day, so the 30-day limit keeps both rows and the two
    // passes list the same ones.
    for (const std::optional<long> expiring : {std::optional<long>(), std::optional<long>(30)}) {
        SCOPED_TRACE(expiring ? "--expiring 30" : "all rows");
        record::shared::SharedQuery query;
        query.expiringDays = expiring;
        query.now = now;
        std::vector<int64_t> lengths;
        ASSERT_EQ(record::shared::SharedMaxLengths(*session, query, std::nullopt, lengths), "");
        const auto columns = record::HistoryColumns();
        // Widths and columns are matched by index below, so there must be one width per column.
        ASSERT_EQ(lengths.size(), columns.size());
        int listed = 0;
        EXPECT_EQ(record::shared::QueryShared(
                      *session, query, std::nullopt,
                      [&](ServiceRow&& row) {
                          ++listed;
                          // The row is moved into the listed one; from here on only `shown` may be
                          // read.
                          record::ListedRow shown{std::move(row), std::nullopt};
                          if (expiring) {
                              // The callback receives a row without its day count, so one is
                              // filled in to give that column a cell to measure.
                              shown.daysLeft = 1;
                          }
                          EXPECT_NE(shown.row.user.find('@'), std::string::npos);
                          for (std::size_t i = 0; i < columns.size(); ++i) {
                              const std::string cell = record::CellText(columns[i].id, shown);
                              // A width may be larger than needed but never smaller, or the
                              // printed table would lose its alignment.
                              EXPECT_GE(lengths[i], record::DisplayWidth(cell))
                                  << columns[i].key << ": " << cell;
                          }
                      }),
                  "");
        // Without this count, a query that returned no rows would pass every width check unseen.
        EXPECT_EQ(listed, 2);
    }
}

TEST_F(SharedRecordTest, AServerItCannotTrustIsRefusedAndTheRowsWait) {
    struct Case {
        const char* change;
        const char* reason;
    };
    const Case cases[] = {
        {"INSERT INTO talvorin_schema (version) VALUES (2)",
         "the shared record's schema is version 2, newer than this program knows (1)"},
        {"ALTER TABLE operations ADD COLUMN password text",
         "the shared record's table has another shape: an unknown column password"},
        {"ALTER TABLE operations DROP COLUMN ssid",
         "the shared record's table has another shape: no column ssid"},
        {"ALTER TABLE operations ALTER COLUMN vendor_id TYPE text",
         "the shared record's table has another shape: column vendor_id is text, not integer"},
        {"DROP TABLE talvorin_schema CASCADE", "the server holds no shared record schema"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each change damages the schema, so every case gets a new database. The command goes
        // through "postgres" because PostgreSQL will not drop the database a session is connected
        // to.
        server.Psql("postgres", "DROP DATABASE IF EXISTS talvorin");
        server.CreateRecordDatabase("talvorin");
        server.Psql("talvorin", c.change);
        // `c` refers to an element of the array, so the subtraction gives its index, 0 to 4, and
        // each case gets a local file of its own with exactly two rows.
        auto db = Laptop(std::string("laptop-") + std::to_string(&c - cases));
        AddRows(*db, 2, "t");
        const auto result = Send(*db);
        // rfind with position 0 tests for a prefix: the message must begin with the reason but may
        // go on after it.
        EXPECT_EQ(result.failure.rfind(c.reason, 0), 0u) << result.failure;
        EXPECT_EQ(result.sent, 0);
        EXPECT_EQ(result.waiting, 2);
    }
}

// A listening socket that never answers: libpq's connect waits for the server's first word.
class SilentServer {
  public:
    // Given a folder as host, libpq looks there for a socket file named after the port. With
    // PGPORT cleared in SetUp and no port in the connection string, that is 5432.
    explicit SilentServer(const std::filesystem::path& dir) : m_path(dir / ".s.PGSQL.5432") {
        std::filesystem::create_directories(dir);
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path is a short fixed array and snprintf cuts what does not fit, so the folder's
        // path has to stay short.
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", m_path.c_str());
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // Nothing ever calls accept. The kernel still completes connections into the backlog, so a
        // client connects at once and then waits for bytes that do not come.
        EXPECT_EQ(listen(m_fd, 4), 0);
    }
    ~SilentServer() { close(m_fd); }

  private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

TEST_F(SharedRecordTest, AServerThatCannotBeReachedGivesOneLineAndNoSecret) {
    const auto silent = server.Dir() / "silent";
    // Has to live until the loop ends, since the last case connects to its socket.
    SilentServer listening(silent);
    struct Case {
        std::string name;
        std::string conninfo;
        std::string pgpassPassword;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"wrong password", Technician(), "Kriva-Lozinka-99",
         "password authentication failed for user \"tech07\""},
        {"no server at that host", "host=" + (server.Dir() / "nowhere").string() + " dbname=x",
         kTechnicianPassword, "No such file or directory"},
        {"a server that never answers", "host=" + silent.string() + " dbname=x user=tech07",
         kTechnicianPassword, "the shared record did not answer in time"},
    };
    auto db = Laptop("laptop");
    // One local record serves all the cases: no send succeeds, so the same 12 rows must still be
    // waiting after each.
    AddRows(*db, 12, "u");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // libpq reads the password file anew for each connection, so the wrong password applies to
        // the first case only.
        WritePassFile(c.pgpassPassword);
        record::shared::SendOptions options;
        // The deadline is a point in time, so it is worked out afresh for each case; it is what
        // ends the wait on the silent server.
        options.deadline = record::shared::Clock::now() + record::shared::kAfterJobBudget;
        const auto started = std::chrono::steady_clock::now();
        const auto result = record::shared::SendWaiting(*db, c.conninfo, options);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_NE(result.failure.find(c.reason), std::string::npos) << result.failure;
        EXPECT_EQ(result.failure.find('\n'), std::string::npos) << result.failure;
        // Neither the password just tried nor the technician's real one may show up in the
        // message, which WaitingLine passes on to the user word for word.
        EXPECT_EQ(result.failure.find(c.pgpassPassword), std::string::npos) << result.failure;
        EXPECT_EQ(result.failure.find(kTechnicianPassword), std::string::npos);
        EXPECT_EQ(result.waiting, 12);
        EXPECT_EQ(record::shared::WaitingLine(result.waiting, result.failure),
                  "12 rows wait to be sent to the shared record: " + result.failure);
    }
}

}  // namespace
