// The shared record end to end: quillmount-cli and meshwarden-cli against emulators over
// USB/IP, each laptop's record in a folder of the test's own, and a real PostgreSQL 15 the test
// starts. A job's outcome never depends on the server; the rows go after the job or by `sync`.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"
#include "tests/support/child_process.h"
#include "tests/support/named_emulator.h"
#include "tests/support/postgres_server.h"

namespace {

using test_support::ChildRun;

// Runs both command lines as child processes against two emulated devices and a PostgreSQL server,
// and checks which history rows reach that server and when. Run gives each program its
// environment: a laptop's record folder, the password file and, if wanted, a server and a device.
// Store and Save make one row each when they succeed, Json reads a history back, and ServerRows
// counts on the server itself without going through the programs. An empty server string leaves
// the rows waiting on the laptop until a later run can send them.
constexpr const char* kPassword = "Tajna-Lozinka-2027";

std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using Emulator = test_support::NamedEmulator;

// gtest builds a new fixture for each test, so the row counts in a test include only its own jobs.
// `pg` is declared before the emulators and so is destroyed after them.
class SharedRecordE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before Create, so that a problem while the server is being made already counts as a
        // test failure.
        pg.onProblem = [](const std::string& problem) { ADD_FAILURE() << problem; };
        ASSERT_TRUE(pg.Create());
        pg.CreateRecordDatabase("talvorin");
        pg.CreateTechnician("tech07", kPassword);
        WritePassFile(kPassword);
        for (Emulator* e : {&shop3, &shop4}) {
            ASSERT_TRUE(e->server->Start());
        }
    }
    void TearDown() override {
        for (Emulator* e : {&shop3, &shop4}) {
            e->server->Stop();
        }
    }
    // Writes the password file that libpq reads, with the fields host, port, database, user and
    // password; a star matches any value. A colon or backslash in the password would need
    // escaping, so use neither. Calling it again replaces the password for later runs.
    void WritePassFile(const std::string& password) const {
        {
            // The inner block closes the stream, so the line is on disk before the mode is changed
            // and before any program starts.
            std::ofstream out(pg.Dir() / "pgpass", std::ios::trunc);
            out << "*:*:*:tech07:" << password << "\n";
        }
        // libpq ignores a password file that the group or others can read.
        chmod((pg.Dir() / "pgpass").c_str(), 0600);
    }
    // Holds no password: the programs have to find it through PGPASSFILE.
    std::string Server() const { return pg.Conninfo("talvorin", "tech07"); }

    // A program as a technician runs it on `laptop`, with `server` as its shared record (none
    // when empty).
    ChildRun Run(const char* program, const std::vector<std::string>& args, const Emulator* device,
                 const std::string& server, std::vector<std::string> added = {},
                 const std::string& laptop = "laptop") const {
        test_support::ChildOptions options;
        options.args = args;
        // Takes away settings of whoever runs the tests. Variables such as PGHOST or PGPASSWORD
        // would otherwise steer libpq past the values given here.
        options.dropped = {"KOBRI_USB",
                           "XDG_DATA_HOME=",
                           "XDG_CONFIG_HOME=",
                           "TALVORIN_RECORD",
                           "QUILLMOUNT_PASSWORD=",
                           "MESHWARDEN_PASSPHRASE=",
                           "PG"};
        options.added = std::move(added);
        // The folders depend on the laptop's name alone, so both programs share one record there,
        // and successive runs see each other's rows.
        options.added.push_back("XDG_DATA_HOME=" + (pg.Dir() / laptop / "data").string());
        options.added.push_back("XDG_CONFIG_HOME=" + (pg.Dir() / laptop / "config").string());
        options.added.push_back("PGPASSFILE=" + (pg.Dir() / "pgpass").string());
        // With no server the variable stays unset instead of empty, which leaves room for the
        // setting file that the last test writes.
        if (!server.empty()) {
            options.added.push_back("TALVORIN_RECORD_SERVER=" + server);
        }
        // A null device adds no KOBRI_USB, so a caller can pass an address of its own in `added`.
        if (device != nullptr) {
            options.added.push_back("KOBRI_USB=" + device->Url());
        }
        options.newSession = true;
        return test_support::RunChild(program, options);
    }
    ChildRun Store(const Emulator& device, const std::string& server) const {
        return Run(
            QUILLMOUNT_CLI,
            {"store", "--oib", "12345678903", "--client", Fixture("client/check-no-oib.p12"),
             "--root", Fixture("root/root.pem"), "--mode", "test", "--yes", "--ignore-warnings"},
            &device, server, {"QUILLMOUNT_PASSWORD=Secret-2024"});
    }
    // The SSID given here is the text that the shared history tests look for in the printed rows.
    ChildRun Save(const Emulator& device, const std::string& server) const {
        return Run(MESHWARDEN_CLI, {"save", "--ssid", "Kavana", "--auth", "WPA2PSK"}, &device,
                   server, {"MESHWARDEN_PASSPHRASE=tajna-lozinka-77"});
    }
    nlohmann::json Json(const char* program, std::vector<std::string> args,
                        const std::string& server) const {
        args.push_back("--json");
        test_support::ChildOptions options;
        const ChildRun run = Run(program, args, nullptr, server);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Skips anything printed before the JSON, such as a message line. Output without a brace
        // gives a null value and malformed JSON a discarded one; neither throws here.
        const auto brace = run.output.find('{');
        return brace == std::string::npos
                   ? nlohmann::json()
                   : nlohmann::json::parse(run.output.substr(brace), nullptr, false);
    }
    int ServerRows() const {
        // If the query gives no number, stoi throws and gtest reports the test as failed.
        return std::stoi(pg.Psql("talvorin", "SELECT count(*) FROM operations"));
    }

    test_support::PostgresServer pg;
    // The name is the serial that the history shows for the device, as the check for SHOP3-REG
    // relies on.
    Emulator shop3{"SHOP3-REG"};
    Emulator shop4{"SHOP4-REG"};
};

TEST_F(SharedRecordE2e, SyncSendsAStoreAndASaveOnceWithEveryColumn) {
    // Written while no server was configured: both rows wait.
    ASSERT_EQ(Store(shop3, "").exitCode, 0);
    // Saved by the other program, so the single sync below has a row from each to send.
    ASSERT_EQ(Save(shop4, "").exitCode, 0);

    const ChildRun sync = Run(MESHWARDEN_CLI, {"sync"}, nullptr, Server());
    EXPECT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_TRUE(Has(sync.output, "2 rows sent to the shared record (")) << sync.output;
    EXPECT_EQ(ServerRows(), 2);

    // The other program finds nothing left to send, so the mark of a sent row is common to both
    // and no row goes twice.
    const ChildRun again = Run(QUILLMOUNT_CLI, {"sync"}, nullptr, Server());
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(Has(again.output, "0 rows sent to the shared record")) << again.output;
    EXPECT_EQ(ServerRows(), 2);

    // What the server gives back is what the laptop kept, column for column; the user names
    // the laptop too.
    for (const char* program : {QUILLMOUNT_CLI, MESHWARDEN_CLI}) {
        SCOPED_TRACE(program);
        auto local = Json(program, {"history"}, Server());
        auto shared = Json(program, {"history", "--shared"}, Server());
        // Two rows exist, but each program's history shows only its own, so both lists have one
        // entry.
        ASSERT_EQ(local["rows"].size(), 1u) << local.dump(2);
        ASSERT_EQ(shared["rows"].size(), 1u) << shared.dump(2);
        auto& l = local["rows"][0];
        auto& s = shared["rows"][0];
        // A search that may match only at position 0 tests for a prefix: a local user `ana` must
        // come back as `ana@` and something more.
        EXPECT_EQ(s["user"].get<std::string>().rfind(l["user"].get<std::string>() + "@", 0), 0u)
            << s["user"];
        // The id and the user may differ between the two sides. Everything else is compared as a
        // whole, so a column added later is checked without a change here.
        for (auto* row : {&l, &s}) {
            row->erase("id");
            row->erase("user");
        }
        EXPECT_EQ(s, l);
    }
}

TEST_F(SharedRecordE2e, AfterEachJobTheRowGoesAtOnce) {
    ASSERT_EQ(Store(shop3, Server()).exitCode, 0);
    EXPECT_EQ(ServerRows(), 1);
    const ChildRun saved = Save(shop4, Server());
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    // The bare word matches both `1 row waits` and `2 rows wait`, so no waiting message of either
    // form gets through.
    EXPECT_FALSE(Has(saved.output, "wait")) << saved.output;
    EXPECT_EQ(ServerRows(), 2);
    const ChildRun history = Run(QUILLMOUNT_CLI, {"history"}, nullptr, Server());
    EXPECT_FALSE(Has(history.output, "wait")) << history.output;
}

TEST_F(SharedRecordE2e, WithTheServerStoppedTheJobSucceedsAndItsRowWaitsUntilSync) {
    // Stopped before the job, so its attempt to send has to fail while the store itself works.
    pg.Stop();
    const ChildRun stored = Store(shop3, Server());
    EXPECT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_TRUE(Has(stored.output, "1 row waits to be sent to the shared record: "))
        << stored.output;
    // Reading the history reports the waiting row too, here with a full stop where the job's
    // message goes on after a colon.
    const ChildRun history = Run(QUILLMOUNT_CLI, {"history"}, nullptr, Server());
    EXPECT_EQ(history.exitCode, 0);
    EXPECT_TRUE(Has(history.output, "1 row waits to be sent to the shared record."))
        << history.output;
    const ChildRun saved = Save(shop4, Server());
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    // The count covers the laptop's whole record: the row left by quillmount-cli and this one.
    EXPECT_TRUE(Has(saved.output, "2 rows wait to be sent to the shared record: ")) << saved.output;

    ASSERT_TRUE(pg.Start());
    const ChildRun sync = Run(QUILLMOUNT_CLI, {"sync"}, nullptr, Server());
    EXPECT_EQ(sync.exitCode, 0) << sync.output;
    EXPECT_TRUE(Has(sync.output, "2 rows sent")) << sync.output;
    // Both rows arrived once each: the failed attempts left neither a loss nor a duplicate.
    EXPECT_EQ(ServerRows(), 2);
    const ChildRun after = Run(QUILLMOUNT_CLI, {"history"}, nullptr, Server());
    EXPECT_FALSE(Has(after.output, "wait")) << after.output;
}

// The job's exit code is the same with a server that cannot be reached as with none.
TEST_F(SharedRecordE2e, AnUnreachableServerNeverChangesAJobsExitCode) {
    // libpq takes a host that is a path as the folder of a Unix socket. Nothing creates this
    // folder, so the connection fails without touching the network.
    const std::string nowhere = "host=" + (pg.Dir() / "nowhere").string() + " dbname=x";
    // `job` takes the server as its argument, so the same command can run with and without one.
    // When `leavesARow` is false, only the check of the message is skipped.
    struct Case {
        const char* name;
        std::function<ChildRun(const std::string& server)> job;
        bool leavesARow;
    };
    const Case cases[] = {
        {"a store that works", [&](const std::string& s) { return Store(shop3, s); }, true},
        {"a save that works", [&](const std::string& s) { return Save(shop4, s); }, true},
        {"a store without a device",
         [&](const std::string& s) {
             // The device is null because the address comes in the added variables; it points to
             // port 1, where no emulator of this test is meant to answer. This is the case of a
             // job that fails for its own reasons.
             return Run(QUILLMOUNT_CLI,
                        {"store", "--oib", "12345678903", "--client",
                         Fixture("client/check-no-oib.p12"), "--root", Fixture("root/root.pem"),
                         "--mode", "test", "--yes", "--ignore-warnings"},
                        nullptr, s,
                        {"QUILLMOUNT_PASSWORD=Secret-2024", "KOBRI_USB=usbip://127.0.0.1:1/1-1"});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run without a server gives the expected exit code, so a failing job is compared just
        // as a working one is.
        const ChildRun alone = c.job("");
        const ChildRun unreachable = c.job(nowhere);
        EXPECT_EQ(unreachable.exitCode, alone.exitCode) << unreachable.output;
        if (c.leavesARow) {
            // The text starts after the count because rows pile up over the cases: two wait after
            // the second store, four after the second save.
            EXPECT_TRUE(Has(unreachable.output, "to be sent to the shared record: "))
                << unreachable.output;
        }
    }
}

TEST_F(SharedRecordE2e, SharedHistoryTakesTheLocalFiltersAndForms) {
    ASSERT_EQ(Store(shop3, Server()).exitCode, 0);
    ASSERT_EQ(Save(shop4, Server()).exitCode, 0);
    // 36500 days is about a hundred years, wide enough to take in the test certificate. More than
    // 20000 days left also means that the 30-day window below must come back empty.
    const auto expiring =
        Json(QUILLMOUNT_CLI, {"history", "--shared", "--expiring", "36500"}, Server());
    ASSERT_EQ(expiring["rows"].size(), 1u) << expiring.dump(2);
    EXPECT_EQ(expiring["rows"][0]["device"]["serial"], "SHOP3-REG");
    EXPECT_GT(expiring["rows"][0]["days_left"].get<long>(), 20000);
    EXPECT_EQ(
        Json(QUILLMOUNT_CLI, {"history", "--shared", "--expiring", "30"}, Server())["rows"].size(),
        0u);
    EXPECT_EQ(
        Json(QUILLMOUNT_CLI, {"history", "--shared", "--device", "SHOP4-REG"}, Server())["rows"]
            .size(),
        0u);  // the loader's history: a WiFi save is not its row
    const ChildRun csv =
        Run(MESHWARDEN_CLI, {"history", "--shared", "--device", "SHOP4-REG", "--csv"}, nullptr,
            Server());
    EXPECT_EQ(csv.exitCode, 0) << csv.output;
    // Found at position 0, so nothing may be printed ahead of the CSV header.
    EXPECT_EQ(csv.output.rfind("id,time,program", 0), 0u) << csv.output;
    // The commas on both sides make this a match of the whole field.
    EXPECT_TRUE(Has(csv.output, ",Kavana,")) << csv.output;
    const ChildRun table =
        Run(MESHWARDEN_CLI, {"history", "--shared", "--since", "2020-01-01"}, nullptr, Server());
    EXPECT_TRUE(Has(table.output, "SSID Kavana")) << table.output;
}

// The server's rows go through the local history's printer: each form has the local form's
// header, lines and keys; only the user gains the laptop's host.
TEST_F(SharedRecordE2e, SharedHistoryPrintsEachFormAsTheLocalHistoryDoes) {
    ASSERT_EQ(Store(shop3, Server()).exitCode, 0);
    // A second store gives each form two rows, so the order of the rows is compared as well.
    ASSERT_EQ(Store(shop4, Server()).exitCode, 0);
    const std::vector<std::vector<std::string>> forms = {{},
                                                         {"--wide"},
                                                         {"--csv"},
                                                         {"--json-lines"},
                                                         {"--expiring", "36500", "--json-lines"},
                                                         {"--expiring", "36500", "--csv"}};
    // A final newline adds no empty last line, so the counts below are counts of printed lines.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        std::vector<std::string> args = {"history"};
        args.insert(args.end(), form.begin(), form.end());
        const ChildRun local = Run(QUILLMOUNT_CLI, args, nullptr, Server());
        // Both runs get the same arguments up to here; only this option separates them.
        args.push_back("--shared");
        const ChildRun shared = Run(QUILLMOUNT_CLI, args, nullptr, Server());
        ASSERT_EQ(local.exitCode, 0) << local.output;
        ASSERT_EQ(shared.exitCode, 0) << shared.output;
        const auto want = lines(local.output);
        const auto got = lines(shared.output);
        // Stops the test on unequal counts, because the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), want.size()) << local.output << "\n---\n" << shared.output;
        ASSERT_GE(got.size(), 2u) << shared.output;
        const bool jsonLines = std::find(form.begin(), form.end(), "--json-lines") != form.end();
        // The user differs in every row, so for the table and CSV forms only the header is
        // compared word for word. JSON lines have no header and are compared key by key.
        if (!jsonLines) {
            EXPECT_EQ(got[0], want[0]);  // the header
            continue;
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto mine = nlohmann::json::parse(want[i]);
            const auto theirs = nlohmann::json::parse(got[i]);
            std::vector<std::string> mineKeys;
            std::vector<std::string> theirKeys;
            // nlohmann::json keeps object keys sorted, so this compares which keys there are, not
            // the order in which they were printed.
            for (const auto& [key, value] : mine.items()) {
                mineKeys.push_back(key);
            }
            for (const auto& [key, value] : theirs.items()) {
                theirKeys.push_back(key);
            }
            EXPECT_EQ(theirKeys, mineKeys);
            EXPECT_EQ(theirs["time"], mine["time"]);
            EXPECT_EQ(theirs["device"], mine["device"]);
            // Only the forms with --expiring need to carry this key. Where both sides lack it, -1
            // equals -1; where one lacks it, the key lists already differ.
            EXPECT_EQ(theirs.value("days_left", -1), mine.value("days_left", -1));
        }
    }
}

TEST_F(SharedRecordE2e, AWrongPasswordOrAPasswordInTheSettingGivesOneLineAndNoSecret) {
    // Leaves one row waiting, so that sync has a reason to connect at all.
    ASSERT_EQ(Store(shop3, "").exitCode, 0);
    WritePassFile("Kriva-Lozinka-99");
    const ChildRun wrong = Run(QUILLMOUNT_CLI, {"sync"}, nullptr, Server());
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(Has(wrong.output, "sync: 1 row waits to be sent to the shared record: "))
        << wrong.output;
    EXPECT_TRUE(Has(wrong.output, "password authentication failed for user \"tech07\""))
        << wrong.output;
    EXPECT_FALSE(Has(wrong.output, "Kriva-Lozinka-99")) << wrong.output;

    // A password put into the setting is refused, and neither shown nor sent.
    const ChildRun inSetting =
        Run(QUILLMOUNT_CLI, {"sync"}, nullptr, Server() + " password=" + kPassword);
    // The password in the setting is the right one while the file still holds the wrong one. Had
    // it been used, the row could have gone through, so the count of 0 below shows that it was
    // not.
    EXPECT_EQ(inSetting.exitCode, 1);
    EXPECT_TRUE(Has(inSetting.output, "carries a password")) << inSetting.output;
    EXPECT_FALSE(Has(inSetting.output, kPassword)) << inSetting.output;
    EXPECT_EQ(ServerRows(), 0);

    // The history's failure names the server without a password.
    const ChildRun history = Run(QUILLMOUNT_CLI, {"history", "--shared"}, nullptr, Server());
    // The shared history has to fail openly here instead of passing off the local rows as the
    // server's.
    EXPECT_EQ(history.exitCode, 1);
    EXPECT_TRUE(Has(history.output, "user=tech07")) << history.output;
    EXPECT_FALSE(Has(history.output, "Kriva")) << history.output;
}

TEST_F(SharedRecordE2e, TheSettingFileServesBothPrograms) {
    // This is the config folder that Run sets for its default laptop, so the path must change
    // along with Run.
    std::filesystem::create_directories(pg.Dir() / "laptop" / "config" / "Talvorin");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the first program reads it.
    std::ofstream(pg.Dir() / "laptop" / "config" / "Talvorin" / "Record.conf")
        << "[General]\nRecordServer=\"" << Server() << "\"\n";
    // The empty server leaves the variable unset, so the file is the only place that names a
    // server. Both rows arrive without a sync, each sent after its own job.
    ASSERT_EQ(Store(shop3, "").exitCode, 0);
    ASSERT_EQ(Save(shop4, "").exitCode, 0);
    EXPECT_EQ(ServerRows(), 2);
}

}  // namespace
