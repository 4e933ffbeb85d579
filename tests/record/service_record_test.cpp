/*
 * Tests the database layer, ServiceRecord, and the writer on top of it, record::WriteRow. Open
 * takes a flag: with true it creates or migrates the file, with false it reads what is there. Add,
 * AddAll and WriteRow give back something that tests false on success, while Open and Rows report
 * through a Failure that does the same. Several tests go past these classes with plain SQLite
 * calls, to look at the file or to put it in a state the classes would not leave, and close that
 * connection before Open gets the file.
 */
#include "record/service_record.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "record/record_queries.h"
#include "record/record_writer.h"
#include "record_fixture.h"

namespace {

using record::Failure;
using record::RowFilter;
using record::ServiceRecord;
using record::ServiceRow;

class ServiceRecordTest : public RecordFolder {};

TEST_F(ServiceRecordTest, CreatesPrivateFolderAndFileInWalModeAtTheCurrentSchema) {
    Failure failure;
    auto db = ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db) << failure.reason;
    EXPECT_EQ(Mode(File().parent_path()), 0700u);
    EXPECT_EQ(Mode(File()), 0600u);
    // Closes the record's own connection before the file is looked at through a plain one.
    db.reset();

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT * FROM pragma_user_version, pragma_journal_mode", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), record::kSchemaVersion);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

TEST_F(ServiceRecordTest, RowsComeBackWholeNewestFirstAndFiltered) {
    Failure failure;
    auto db = ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db);
    // Fills fields that StoreRow leaves empty, and the SSID carries both kinds of quote, so a
    // column that was lost, swapped or badly escaped would show.
    ServiceRow older = StoreRow("2026-03-10T09:00:00Z", "SHOP3", "2030-01-01T00:00:00Z");
    older.url = "https://cistest.apis-it.hr:8449/FiskalizacijaServiceTest";
    older.root.md5 = "abc";
    older.ssid = "Kavana's \"net\"";
    ServiceRow newer = StoreRow("2026-05-01T09:00:00Z", "SHOP4", "2030-01-01T00:00:00Z");
    newer.oib = "69435151530";
    ASSERT_FALSE(db->Add(older));
    ASSERT_FALSE(db->Add(newer));

    auto all = db->Rows({}, failure);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].deviceSerial, "SHOP4");
    EXPECT_EQ(all[1].url, older.url);
    EXPECT_EQ(all[1].root.md5, "abc");
    EXPECT_EQ(all[1].ssid, older.ssid);
    EXPECT_EQ(all[1].checkKey, "k-SHOP3");

    struct Case {
        RowFilter filter;
        std::vector<std::string> serials;
    };
    // The filter's fields are program, OIB, device and earliest time, and an empty one does not
    // filter. The device may be given by serial or by address; both rows share the address. The
    // program name quillmount takes the rows of quillmount-cli, but quillmount-c takes none, so it
    // is not a plain prefix match.
    const Case cases[] = {
        {{"", "12345678903", "", ""}, {"SHOP3"}},
        {{"", "", "SHOP4", ""}, {"SHOP4"}},
        {{"", "", "usbip://127.0.0.1:3240/1-1", ""}, {"SHOP4", "SHOP3"}},
        {{"", "", "", "2026-04-01"}, {"SHOP4"}},
        {{"meshwarden", "", "", ""}, {}},
        {{"quillmount", "", "", ""}, {"SHOP4", "SHOP3"}},  // the dialog's name takes its CLI's rows
        {{"quillmount-c", "", "", ""}, {}},
        // A filter value is a value, never SQL.
        {{"", "' OR 1=1 --", "", ""}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& r : db->Rows(c.filter, failure)) {
            got.push_back(r.deviceSerial);
        }
        // No matching row is an empty list, not a failure.
        EXPECT_FALSE(failure) << failure.reason;
        EXPECT_EQ(got, c.serials) << c.filter.oib << c.filter.device << c.filter.since;
    }
}

// Device A has two good stores and a later failed one, and device B a still later good one. The
// answer has to be A's second store, known by its end in 2031.
TEST_F(ServiceRecordTest, LastStoreIsTheNewestSuccessfulOneOfThatDevice) {
    Failure failure;
    auto db = ServiceRecord::Open(File(), true, failure);
    ASSERT_TRUE(db);
    db->Add(StoreRow("2026-01-01T00:00:00Z", "A", "2030-01-01T00:00:00Z"));
    ServiceRow second = StoreRow("2026-02-01T00:00:00Z", "A", "2031-01-01T00:00:00Z");
    db->Add(second);
    db->Add(StoreRow("2026-03-01T00:00:00Z", "A", "2032-01-01T00:00:00Z", "failed"));
    db->Add(StoreRow("2026-04-01T00:00:00Z", "B", "2033-01-01T00:00:00Z"));
    auto last = db->LastStore("A", failure);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->client.notAfter, "2031-01-01T00:00:00Z");
    // A device without a store gives an empty result and leaves the failure unset, so a caller has
    // to look at both.
    EXPECT_FALSE(db->LastStore("C", failure));
    EXPECT_FALSE(failure);
}

TEST_F(ServiceRecordTest, AFileOfVersionOneIsMigratedAndKeepsItsRows) {
    // Version 1 as it was released: the table, no index.
    std::filesystem::create_directories(File().parent_path());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &raw), SQLITE_OK);
    // Version 0 is what SQLite reports for a new database, so the Open that follows builds the
    // whole schema.
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    {
        Failure failure;
        // The record closes at the end of this statement, which leaves the file free for the plain
        // connection below.
        ASSERT_TRUE(ServiceRecord::Open(File(), true, failure));
    }
    // Put the file back at version 1 by dropping what version 2 added.
    ASSERT_EQ(sqlite3_open(File().c_str(), &raw), SQLITE_OK);
    // Both halves matter: the indexes have to be gone for the migration to make them again, and
    // the version has to say 1 for it to run.
    ASSERT_EQ(sqlite3_exec(raw,
                           "DROP INDEX operations_by_device; DROP INDEX operations_by_time;"
                           " DROP INDEX operations_by_oib; DROP INDEX operations_stores;"
                           " PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    {
        Failure failure;
        auto db = ServiceRecord::Open(File(), true, failure);
        ASSERT_TRUE(db) << failure.reason;
        ASSERT_FALSE(db->Add(StoreRow("2026-01-01T00:00:00Z", "A", "2030-01-01T00:00:00Z")));
    }
    ASSERT_EQ(sqlite3_open(File().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Three single values in one row: the version, how many of the four named indexes exist, and
    // the number of operations.
    sqlite3_prepare_v2(raw,
                       "SELECT (SELECT user_version FROM pragma_user_version),"
                       " (SELECT count(*) FROM sqlite_master WHERE name IN ('operations_by_device',"
                       " 'operations_by_time', 'operations_by_oib', 'operations_stores')),"
                       " (SELECT count(*) FROM operations)",
                       -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), record::kSchemaVersion);
    EXPECT_EQ(sqlite3_column_int(st, 1), 4);
    EXPECT_EQ(sqlite3_column_int(st, 2), 1);
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

TEST_F(ServiceRecordTest, AFileOfANewerVersionIsLeftAlone) {
    std::filesystem::create_directories(File().parent_path());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &raw), SQLITE_OK);
    // A version above the one this program knows. Open must refuse it even for writing, and the
    // reason has to name the cause.
    sqlite3_exec(raw, "CREATE TABLE future (x); PRAGMA user_version = 9;", nullptr, nullptr,
                 nullptr);
    sqlite3_close(raw);
    Failure failure;
    EXPECT_FALSE(ServiceRecord::Open(File(), true, failure));
    EXPECT_NE(failure.reason.find("newer version"), std::string::npos) << failure.reason;
}

// A record that cannot be written gives a reason and never throws or crashes.
TEST_F(ServiceRecordTest, WriteRowReportsWhyItCouldNotWrite) {
    // A way to spoil the record's place before the write. The lambdas capture nothing, so they fit
    // a plain function pointer and get the path as an argument.
    struct Case {
        const char* name;
        void (*spoil)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"corrupt",
         [](const std::filesystem::path& f) {
             std::filesystem::create_directories(f.parent_path());
             std::ofstream(f) << std::string(8192, 'x');
         }},
        {"read-only folder",
         [](const std::filesystem::path& f) {
             std::filesystem::create_directories(f.parent_path());
             std::filesystem::permissions(f.parent_path(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
         }},
        {"a folder in the file's place",
         [](const std::filesystem::path& f) { std::filesystem::create_directories(f); }},
    };
    for (const Case& c : cases) {
        // Called by hand to give each case a folder of its own. TearDown also gives back the write
        // permission that the read-only case took away, without which the old folder could not be
        // deleted.
        TearDown();
        SetUp();
        c.spoil(File());
        if (geteuid() == 0 && std::string(c.name) == "read-only folder") {
            continue;  // root writes anyway
        }
        // The result is an optional text: set, it is the reason for the failure, and it must not
        // be empty.
        const auto reason = record::WriteRow(StoreRow("", "A", ""));
        ASSERT_TRUE(reason) << c.name;
        EXPECT_FALSE(reason->empty()) << c.name;
    }
}

TEST_F(ServiceRecordTest, OffWritesNothing) {
    setenv("TALVORIN_RECORD", "off", 1);
    // Switched off counts as success: no reason comes back, and not even the folder is made.
    EXPECT_FALSE(record::WriteRow(StoreRow("", "A", "")));
    EXPECT_FALSE(std::filesystem::exists(File().parent_path()));
}

TEST_F(ServiceRecordTest, WriteRowStampsTimeUserAndVersion) {
    // The row comes with the time old, the user tech and version 1.0.0; all three have to be
    // replaced by the writer.
    ASSERT_FALSE(record::WriteRow(StoreRow("old", "A", "")));
    Failure failure;
    auto db = ServiceRecord::Open(File(), false, failure);
    ASSERT_TRUE(db);
    const auto rows = db->Rows({}, failure);
    ASSERT_EQ(rows.size(), 1u);
    // The exact time is not known here, but it has to parse, which old would not.
    EXPECT_TRUE(record::ParseUtc(rows[0].time)) << rows[0].time;
    EXPECT_EQ(rows[0].user, record::CurrentUser());
    EXPECT_EQ(rows[0].version, record::ProgramVersion());
}

TEST_F(ServiceRecordTest, ReadingWithoutAFileIsNoRowsAndCreatesNothing) {
    Failure failure;
    // No record and no failure together mean that nothing has been recorded yet; a real error
    // would set the failure.
    EXPECT_FALSE(ServiceRecord::Open(File(), false, failure));
    EXPECT_FALSE(failure);
    EXPECT_FALSE(std::filesystem::exists(File().parent_path()));
}

// Two writers at once both land their rows: WAL and the busy time-out make them take turns.
TEST_F(ServiceRecordTest, ConcurrentWritersAllSucceed) {
    constexpr int kWriters = 4;
    constexpr int kRows = 25;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value, because the loop variable changes and is gone
        // while the threads still run.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kRows; ++i) {
                // No file exists when the threads start, so they also compete to create it and its
                // schema, not just to add rows.
                if (const auto reason =
                        record::WriteRow(StoreRow("", "W" + std::to_string(w), ""))) {
                    ADD_FAILURE() << *reason;
                    ++failures;
                }
            }
        });
    }
    for (auto& t : writers) {
        // All writers have to be done before the count below, which expects 4 * 25 = 100 rows.
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    Failure failure;
    auto db = ServiceRecord::Open(File(), false, failure);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->Rows({}, failure).size(), std::size_t{kWriters * kRows});
}

}  // namespace

namespace {

class RecordFileTest : public RecordFolder {};

// A record handed over read-only (a folder of 0500, a file of 0400) is still read; a reader
// creates nothing there.
TEST_F(RecordFileTest, AReadOnlyFolderIsStillRead) {
    // Root may write any folder: the record is then handed to an unprivileged user, who reads it.
    const bool root = ::geteuid() == 0;
    if (root) {
        // mkdtemp makes the folder for its owner alone, so it has to change hands before the
        // unprivileged user can enter it.
        ASSERT_EQ(::chown(m_base.c_str(), 65534, 65534), 0);
    }
    // In a child when root, so that the test process keeps its own user.
    const pid_t child = root ? ::fork() : 0;
    ASSERT_GE(child, 0);
    if (child > 0) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the read as the user of uid 65534 failed";
        // The parent's part ends with the exit status; the steps below are the child's.
        return;
    }
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        // Leaves at once, without the clean-up and reporting of the test framework, which belong
        // to the parent.
        std::_Exit(10);
    }
    // One code per step for the child, whose assertions the parent does not see.
    const auto check = [root](bool ok, int code) {
        if (!ok && root) {
            std::_Exit(code);
        }
        return ok;
    };
    {
        record::Failure failure;
        auto db = record::ServiceRecord::Open(File(), true, failure);
        ASSERT_TRUE(check(db != nullptr, 11)) << failure.reason;
        ASSERT_TRUE(
            check(!db->Add(StoreRow("2026-01-01T00:00:00Z", "A", "2030-01-01T00:00:00Z")), 12));
    }
    ASSERT_TRUE(check(::chmod(File().c_str(), 0400) == 0, 13));
    ASSERT_TRUE(check(::chmod(File().parent_path().c_str(), 0500) == 0, 14));
    // Proves that the folder really cannot be written by this user; otherwise the read below would
    // show nothing.
    ASSERT_TRUE(check(::access(File().parent_path().c_str(), W_OK) != 0, 15));
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), false, failure);
    ASSERT_TRUE(check(db != nullptr, 16)) << failure.reason;
    const auto rows = db->Rows({}, failure);
    EXPECT_TRUE(check(!failure, 17)) << failure.reason;
    ASSERT_TRUE(check(rows.size() == 1, 18));
    EXPECT_TRUE(check(rows[0].deviceSerial == "A", 19));
    // Tightening takes bits away, never adds.
    EXPECT_TRUE(check(Mode(File().parent_path()) == 0500u, 20));
    if (root) {
        ::chmod(File().parent_path().c_str(), 0700);  // for the parent's clean-up
        // The child must not return into the test framework, or it would go on to run the
        // remaining tests a second time.
        std::_Exit(0);
    }
}

// Opening tightens the modes for a reader as well as for a writer: 0755 becomes 0700 for the
// folder and 0666 becomes 0600 for the file.
TEST_F(RecordFileTest, OurOwnLooseFolderAndFileAreMadePrivate) {
    for (const bool forWriting : {true, false}) {
        SCOPED_TRACE(forWriting);
        {
            record::Failure failure;
            // Creates the file in the first round and opens the existing one in the second.
            ASSERT_TRUE(record::ServiceRecord::Open(File(), true, failure));
        }
        ASSERT_EQ(::chmod(File().parent_path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
        record::Failure failure;
        auto db = record::ServiceRecord::Open(File(), forWriting, failure);
        ASSERT_TRUE(db) << failure.reason;
        EXPECT_EQ(Mode(File().parent_path()), 0700u);
        EXPECT_EQ(Mode(File()), 0600u);
        EXPECT_EQ(db->Warning(), "");  // ours: tightened, nothing to warn of
    }
}

// A record someone else owns is not ours to change: it is used as it is, with a warning.
TEST_F(RecordFileTest, AFileOfAnotherUserIsNamedInAWarningAndLeftAsItIs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    {
        record::Failure failure;
        ASSERT_TRUE(record::ServiceRecord::Open(File(), true, failure));
    }
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    // Root can still open the file after this, so what is tested is the owner check and not a
    // refused access.
    ASSERT_EQ(::chown(File().c_str(), 65534, 65534), 0);
    record::Failure failure;
    auto db = record::ServiceRecord::Open(File(), false, failure);
    ASSERT_TRUE(db) << failure.reason;
    EXPECT_NE(db->Warning().find(File().string() + " belongs to another user (uid 65534)"),
              std::string::npos)
        << db->Warning();
    // Left at 0644, where a file of our own would have been set to 0600.
    EXPECT_EQ(Mode(File()), 0644u);
    // The programs' rows go in, and the warning is shown where a failed write's would be.
    const auto shown = record::WriteRowWarning(StoreRow("2026-01-01T00:00:00Z", "B", "2030-01-01"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->rfind(u"The service record belongs to another user: ", 0), 0u);
    // The connection was opened before the write and still sees the new row, the first one in this
    // record.
    EXPECT_EQ(db->Rows({}, failure).size(), 1u);
}

}  // namespace
