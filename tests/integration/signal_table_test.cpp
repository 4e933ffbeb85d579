// Signals against phases, in both command lines, with real signals against the emulator: one,
// two or three signals, 50 ms or 250 ms apart, before the load's open, inside it, at its close,
// after it, while the device answers SYN and while another program holds the service record;
// and the WiFi configurator's pass-through. Each row checks what the device was left with, what
// the program said, the service record's row and the exit code. The emulator's latency and SYN
// knobs widen each phase, so the signals land where the row says.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "devsim/usb/usbip_server.h"
#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// QUILLMOUNT_FIXTURES has to be defined by the build as a string; the relative path is joined to
// it with one slash.
std::string Fixture(const std::string& relative) {
    return std::string(QUILLMOUNT_FIXTURES) + "/" + relative;
}

// Read in binary so that line endings reach the comparison with the device's slots unchanged. A
// file that can't be opened gives an empty string, not an error.
std::string ReadFixture(const std::string& relative) {
    std::ifstream in(Fixture(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The point in the run at which the first signal is sent. The test turns each value into a wait on
// command counts. RecordLocked and RecordFreed wait for the same point as InsideLoad and differ
// from it in the lock on the service record.
enum class Phase {
    BeforeOpen,
    InsideLoad,
    AtClose,
    AfterClose,
    DuringSyn,
    RecordLocked,
    RecordFreed
};

// What the device holds once the program ended.
enum class DeviceEnd {
    Untouched,  // the load was never opened
    Whole,      // the whole of the new texts, the load closed once
    Cut,        // the load closed once, cut inside the client certificate's lines
    LeftOpen,   // the device still waits inside the load
};

// What the service record kept of the run.
enum class RecordEnd {
    Written,     // a row whose outcome says what the device holds
    NotWritten,  // no row, and the warning that it was not written
    Either,      // one of the two: the program's way out and the signal race
};

// A CLI run against the emulator on `port`, with its own settings and record under `home` and
// its secret from `secretVariable`, in a session of its own so that signals reach it alone.
test_support::ChildOptions CliOptions(std::vector<std::string> args, uint16_t port,
                                      const std::filesystem::path& home,
                                      const std::string& secretVariable,
                                      const std::string& secret) {
    test_support::ChildOptions options;
    options.args = std::move(args);
    // The rows search for English texts and count the rows of the record, so the locale and the
    // data directories of whoever runs the tests must not reach the child. TALVORIN_RECORD is
    // dropped and not set again.
    options.dropped = {
        "KOBRI_USB", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "TALVORIN_RECORD=", secretVariable + "=",
        "LANGUAGE=", "LANG=",          "LC_ALL="};
    options.added = {"KOBRI_USB=usbip://127.0.0.1:" + std::to_string(port) + "/1-1",
                     "XDG_DATA_HOME=" + (home / "data").string(),
                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                     secretVariable + "=" + secret};
    options.newSession = true;
    return options;
}

// Filled by position in the table below, so the order of the fields matters. A new field belongs
// at the end with a default, as maxMs has, or the existing rows would shift.
struct StoreRow {
    const char* name;
    Phase phase;
    int signals;
    // Slept between two signals, never before the first, so rows with one signal put 0 here.
    int gapMs;
    DeviceEnd device;
    std::vector<std::string> said;     // each on the output
    std::vector<std::string> notSaid;  // none on the output
    RecordEnd record;
    // Runs from just before the first signal until the child has been collected, so the gaps count
    // too: three signals 250 ms apart use up 500 ms of it.
    long maxMs = 6000;  // from the first signal to the end
};

// These texts are searched for as exact, case-sensitive parts of the output. That is why a row can
// demand this line and forbid "Verified" at once: the word here has a small v.
constexpr const char* kNotVerified =
    "The load was finished but not verified: run quillmount-cli verify.";
constexpr const char* kFinishing = "Finishing the load so that the device is not left half-loaded";
constexpr const char* kPartial =
    "The device may now hold only part of the new certificates. Store them again.";
constexpr const char* kMayBeUnfinished = "a load may be unfinished: run quillmount-cli status.";
// Used by both tables, since both programs are expected to warn in the same words.
constexpr const char* kNotWritten = "The service record was not written";

// Lets gtest print a failing row by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const StoreRow& row) {
    return out << row.name;
}

// Each row gets a fresh directory, emulated device and server, so command counts start from
// nothing and the record holds no earlier runs.
class StoreSignalTable : public ::testing::TestWithParam<StoreRow> {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/signal-table-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        server.Stop();
        // With an error code the removal doesn't throw, so a leftover directory can't turn a
        // finished test into a failure.
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    test_support::ChildOptions Options(std::vector<std::string> args) const {
        return CliOptions(std::move(args), server.Port(), home, "QUILLMOUNT_PASSWORD",
                          "Secret-2024");
    }
    // Has to follow the "data" directory that CliOptions passes as XDG_DATA_HOME; otherwise the
    // lock would be taken on a file the program doesn't use.
    std::filesystem::path Database() const {
        return home / "data" / "Talvorin" / "service-record.db";
    }
    // Counts how often the device has received this command since the fixture was built. The
    // figure is never reset, so a test that runs several programs has to compare it with an
    // earlier reading.
    long Count(uint8_t command) const {
        const auto all = device.Commands();
        return long(std::count(all.begin(), all.end(), command));
    }
    // Waits (polling the emulator, not the clock) until `done` holds; false after 60 s.
    static bool Until(const std::function<bool()>& done) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // An empty answer means the knob was accepted. ASSERT in a helper returns from the helper
    // alone: the test is marked as failed, but its body goes on.
    void Knob(const std::string& line) { ASSERT_EQ(devsim::ApplyKnob(device, &server, line), ""); }

    std::filesystem::path home;
    devsim::Device device;
    // Holds a reference to device, so it is declared after it and destroyed before it. Port 0 lets
    // the system choose a free port, which Options reads once the server has started.
    devsim::UsbipServer server{device, "127.0.0.1", 0};
};

// Another program's write transaction on the record, from before the store until released.
class RecordLock {
  public:
    explicit RecordLock(const std::filesystem::path& file) {
        // The lock is taken before the program's first run in this home, so neither the directory
        // nor the database exists yet and both are made here.
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all);
        // With this mask the database file is created for its owner alone, matching the directory.
        // The mask belongs to the whole process, so it is put back right after the open.
        const mode_t before = umask(077);
        const bool opened = sqlite3_open(file.c_str(), &m_db) == SQLITE_OK;
        umask(before);
        EXPECT_TRUE(opened);
        // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write,
        // and the other program could still write its row in the meantime.
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // May be called twice: RecordFreed releases in mid-run and the destructor calls it again
    // later, when the null pointer makes it do nothing.
    void Release() {
        if (m_db != nullptr) {
            // Nothing was written in the transaction, so rolling back leaves the record as it was
            // and just frees it for others.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~RecordLock() { Release(); }

  private:
    sqlite3* m_db = nullptr;
};

TEST_P(StoreSignalTable, DeviceMessageRecordAndExit) {
    const StoreRow& row = GetParam();
    // Optional because most phases run without a lock. It is taken before the child starts, so the
    // program meets the lock from its first access to the record.
    std::optional<RecordLock> lock;
    if (row.phase == Phase::RecordLocked || row.phase == Phase::RecordFreed) {
        lock.emplace(Database());
    }
    // Slow where the signals land; a held signal's load still ends well inside its 10 s.
    const bool cutRow = row.phase == Phase::InsideLoad && row.signals > 1;
    // Rows with two or three signals inside the load need it to be still running when the last one
    // lands, up to 500 ms after the first. The row with one signal keeps the quick pace, as its
    // load has to reach the close within the row's limit.
    Knob(cutRow                           ? "latency 300"
         : row.phase == Phase::BeforeOpen ? "latency 400"
         : row.phase == Phase::AtClose    ? "latency 100"
                                          : "latency 50");
    const test_support::StartedChild child = test_support::StartChild(
        QUILLMOUNT_CLI,
        Options({"store", "--oib", "77777777778", "--client", Fixture("client/check-no-oib.p12"),
                 "--root", Fixture("root/root.pem"), "--mode", "test", "--ignore-warnings",
                 "--yes"}));
    // A failed start has to stop the test here: kill with pid 0 or -1 would signal the test's own
    // process group or every process it may reach.
    ASSERT_GT(child.pid, 0);
    // The waits follow what the device has received and not fixed sleeps, so the signals land in
    // the same phase on a slow machine as on a fast one.
    switch (row.phase) {
        case Phase::BeforeOpen:
            // The answer to this command is slow, which leaves room for the signal before the load
            // is opened. The row later checks that 236 was never received.
            ASSERT_TRUE(Until([&] { return Count(233) >= 1; }));
            break;
        case Phase::InsideLoad:
        case Phase::RecordLocked:
        case Phase::RecordFreed:
            // After the third 232 the load is under way and not at its end: the DuringSyn phase
            // relies on a fourth one still to come.
            ASSERT_TRUE(Until([&] { return Count(232) >= 3; }));
            break;
        case Phase::DuringSyn:
            ASSERT_TRUE(Until([&] { return Count(232) >= 3; }));
            // Set only now, inside the open load. Set before the start, SYN would already hold up
            // the commands that come before the load.
            Knob("syn 15000");
            ASSERT_TRUE(Until([&] { return Count(232) >= 4; }));  // the one answered with SYN
            break;
        case Phase::AtClose:
            // The URL is the last step before the close: the close's answer then comes after
            // a second of SYN.
            ASSERT_TRUE(Until([&] { return Count(238) >= 1; }));
            Knob("syn 1200");
            ASSERT_TRUE(Until([&] { return Count(237) >= 1; }));
            break;
        case Phase::AfterClose:
            ASSERT_TRUE(Until([&] { return Count(238) >= 1; }));
            // Slowed down only after 238, so the load itself ran at the usual pace and the steps
            // from here on are the ones that are stretched.
            Knob("latency 400");
            ASSERT_TRUE(Until([&] { return Count(237) >= 1 && Count(233) >= 1; }));
            break;
    }
    // Taken before the first kill, so the measured time includes the gaps between the signals as
    // well as the program's way out.
    const auto first = Clock::now();
    for (int i = 0; i < row.signals; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(row.gapMs));
        }
        kill(child.pid, SIGINT);
    }
    if (row.phase == Phase::RecordFreed) {
        // The lock stays until the device has received the close, so the program finishes its load
        // with the record still locked. It is freed after that, and the row expects the record to
        // be written after all.
        ASSERT_TRUE(Until([&] { return Count(237) >= 1; }));
        lock->Release();
    }
    const test_support::ChildRun run = test_support::FinishChild(child);
    const long ms =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count());
    // For RecordLocked this is the first release: the lock outlived the program, so its row could
    // not be written. It has to go before the history command below reads the same record.
    lock.reset();
    Knob("latency 0");
    // 130 is 128 + 2, the number of SIGINT, and holds for each row, whether the load was finished,
    // cut or never opened.
    EXPECT_EQ(run.exitCode, 130) << run.output;
    EXPECT_LT(ms, row.maxMs) << run.output;

    // The order here, client certificate, key, root, has to match the order of the slots below,
    // because the two lists are compared as wholes.
    const std::vector<std::string> fixtures = {ReadFixture("expected/check-no-oib.cert.txt"),
                                               ReadFixture("expected/check-no-oib.key.txt"),
                                               ReadFixture("expected/root.cert.txt")};
    const std::vector<std::string> slots = {device.SlotText(devsim::kSlotClient),
                                            device.SlotText(devsim::kSlotKey),
                                            device.SlotText(devsim::kSlotRoot)};
    switch (row.device) {
        case DeviceEnd::Untouched:
            EXPECT_EQ(Count(236), 0);
            // A vector of three empty strings: no slot may hold any text.
            EXPECT_EQ(slots, std::vector<std::string>(3));
            break;
        case DeviceEnd::Whole:
            // Exactly one close: a second one, sent by a later signal's way out, would fail the
            // row just as a missing one would.
            EXPECT_EQ(Count(237), 1);
            EXPECT_FALSE(device.LoadOpen());
            EXPECT_EQ(slots, fixtures);
            break;
        case DeviceEnd::Cut:
            EXPECT_EQ(Count(237), 1);
            EXPECT_FALSE(device.LoadOpen());
            // Only the client certificate is compared, as the cut falls inside its lines. What the
            // key and root slots hold is left unchecked here.
            EXPECT_NE(slots[0], fixtures[0]);
            break;
        case DeviceEnd::LeftOpen:
            EXPECT_EQ(Count(237), 0);
            EXPECT_TRUE(device.LoadOpen());
            break;
    }
    for (const std::string& text : row.said) {
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
    for (const std::string& text : row.notSaid) {
        EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
    // Several signals must not repeat a message. Each of these may be absent, but a second find
    // that starts one character after the first hit must come up empty.
    for (const char* once : {kNotVerified, kPartial, kFinishing}) {
        const std::size_t at = run.output.find(once);
        EXPECT_TRUE(at == std::string::npos || run.output.find(once, at + 1) == std::string::npos)
            << "said once: " << once << "\n"
            << run.output;
    }

    // Uses the same home as the run before it, so it lists the record which that run left behind.
    test_support::ChildOptions history = Options({"history", "--json"});
    const test_support::ChildRun listed = test_support::RunChild(QUILLMOUNT_CLI, history);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    const auto rows = nlohmann::json::parse(listed.output)["rows"];
    const bool warned = run.output.find(kNotWritten) != std::string::npos;
    // Cut short before the load, the row is interrupted; inside it, partial; after its close,
    // unverified.
    const char* outcome = row.device == DeviceEnd::Untouched ? "interrupted"
                          : row.device == DeviceEnd::Cut     ? "partial"
                                                             : "unverified";
    // The size is tested first because rows[0] must not be read when the list is empty.
    const bool recorded = rows.size() == 1 && rows[0]["outcome"] == outcome;
    switch (row.record) {
        case RecordEnd::Written:
            EXPECT_TRUE(recorded) << listed.output;
            EXPECT_FALSE(warned) << run.output;
            break;
        case RecordEnd::NotWritten:
            EXPECT_TRUE(rows.empty()) << listed.output;
            EXPECT_TRUE(warned) << run.output;
            break;
        case RecordEnd::Either:
            // Two booleans that differ mean exactly one is true: the right row without the warning
            // passes, and so does the warning without the right row. Both together or neither
            // fails.
            EXPECT_NE(recorded, warned) << run.output << listed.output;
            EXPECT_LE(rows.size(), 1u);
            break;
    }
}

// Inside the load, one signal is held until the load is closed and the device has the whole texts,
// while a second one cuts it short. At the close or after it, the number of signals no longer
// changes what the device holds.
const StoreRow kStoreRows[] = {
    {"BeforeOpenOnce",
     Phase::BeforeOpen,
     1,
     0,
     DeviceEnd::Untouched,
     {},
     {kPartial, kNotVerified, kMayBeUnfinished},
     RecordEnd::Written},
    {"BeforeOpenTwice50",
     Phase::BeforeOpen,
     2,
     50,
     DeviceEnd::Untouched,
     {},
     {kPartial, kNotVerified, kMayBeUnfinished},
     RecordEnd::Either},
    {"InsideOnce",
     Phase::InsideLoad,
     1,
     0,
     DeviceEnd::Whole,
     {kFinishing, kNotVerified},
     {kPartial, "Verified"},
     RecordEnd::Written,
     10000},
    {"InsideTwice50",
     Phase::InsideLoad,
     2,
     50,
     DeviceEnd::Cut,
     {kPartial},
     {kNotVerified},
     RecordEnd::Written},
    {"InsideTwice250",
     Phase::InsideLoad,
     2,
     250,
     DeviceEnd::Cut,
     {kPartial},
     {kNotVerified},
     RecordEnd::Written},
    {"InsideThrice50",
     Phase::InsideLoad,
     3,
     50,
     DeviceEnd::Cut,
     {kPartial},
     {kNotVerified},
     RecordEnd::Written},
    {"InsideThrice250",
     Phase::InsideLoad,
     3,
     250,
     DeviceEnd::Cut,
     {kPartial},
     {kNotVerified},
     RecordEnd::Written},
    {"AtCloseOnce",
     Phase::AtClose,
     1,
     0,
     DeviceEnd::Whole,
     {kNotVerified},
     {kPartial},
     RecordEnd::Written},
    {"AtCloseThrice50",
     Phase::AtClose,
     3,
     50,
     DeviceEnd::Whole,
     {kNotVerified},
     {kPartial},
     RecordEnd::Written},
    {"AtCloseThrice250",
     Phase::AtClose,
     3,
     250,
     DeviceEnd::Whole,
     {kNotVerified},
     {kPartial},
     RecordEnd::Written},
    {"AfterCloseOnce",
     Phase::AfterClose,
     1,
     0,
     DeviceEnd::Whole,
     {kNotVerified},
     {kPartial, "Verified"},
     RecordEnd::Written},
    {"AfterCloseTwice50",
     Phase::AfterClose,
     2,
     50,
     DeviceEnd::Whole,
     {kNotVerified},
     {kPartial, "Verified"},
     RecordEnd::Either},
    {"AfterCloseThrice250",
     Phase::AfterClose,
     3,
     250,
     DeviceEnd::Whole,
     {kNotVerified},
     {kPartial, "Verified"},
     RecordEnd::Either},
    // The held signal's own bound: the close within 10 s of it, else the line and the end.
    {"DuringSynOnce",
     Phase::DuringSyn,
     1,
     0,
     DeviceEnd::LeftOpen,
     {kFinishing, kMayBeUnfinished},
     {kNotVerified},
     RecordEnd::NotWritten,
     13000},
    {"DuringSynTwice250",
     Phase::DuringSyn,
     2,
     250,
     DeviceEnd::LeftOpen,
     {kMayBeUnfinished},
     {kNotVerified},
     RecordEnd::NotWritten},
    {"RecordLockedOnce",
     Phase::RecordLocked,
     1,
     0,
     DeviceEnd::Whole,
     {kFinishing, kNotVerified},
     {kPartial, kMayBeUnfinished},
     RecordEnd::NotWritten,
     12000},
    {"RecordFreedOnce",
     Phase::RecordFreed,
     1,
     0,
     DeviceEnd::Whole,
     {kFinishing, kNotVerified},
     {kPartial, kMayBeUnfinished},
     RecordEnd::Written,
     12000},
};

// The row's name becomes the end of the test's name, so names have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Store, StoreSignalTable, ::testing::ValuesIn(kStoreRows),
                         [](const auto& info) { return std::string(info.param.name); });

// verify reads the three check records: a signal among them ends it as any command ends, with
// 128 + the signal and an interrupted row.
class VerifySignalTable : public StoreSignalTable {};

// A plain TEST_F that borrows the set-up and helpers of the store table. It has no row, so
// GetParam must not be called here.
TEST_F(VerifySignalTable, EndsWith128AndTheSignalAndAnInterruptedRow) {
    // The three signals share one device and one home, so each pass has to clear or allow for what
    // the one before it left.
    for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signo);
        std::error_code ec;
        // Without this the second pass would list two rows and the check for exactly one would
        // fail. On the first pass there is no file yet, which does no harm.
        std::filesystem::remove(Database(), ec);
        // The device keeps counting across passes: if the first pass ends at 1, the second has to
        // wait for 2, or it would send its signal before the program had read anything.
        const long before = Count(231);
        Knob("latency 400");
        const test_support::StartedChild child = test_support::StartChild(
            QUILLMOUNT_CLI, Options({"verify", "--client", Fixture("client/check-no-oib.p12"),
                                     "--root", Fixture("root/root.pem")}));
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(Until([&] { return Count(231) > before; }));  // the first of the three reads
        kill(child.pid, signo);
        const test_support::ChildRun run = test_support::FinishChild(child);
        Knob("latency 0");
        // SIGINT gives 130, SIGTERM 143 and SIGHUP 129.
        EXPECT_EQ(run.exitCode, 128 + signo) << run.output;
        const test_support::ChildRun listed =
            test_support::RunChild(QUILLMOUNT_CLI, Options({"history", "--json"}));
        ASSERT_EQ(listed.exitCode, 0) << listed.output;
        const auto rows = nlohmann::json::parse(listed.output)["rows"];
        ASSERT_EQ(rows.size(), 1u) << listed.output;
        EXPECT_EQ(rows[0]["operation"], "verify");
        EXPECT_EQ(rows[0]["outcome"], "interrupted") << listed.output;
    }
}

// ---------------------------------------------------------------- the WiFi configurator

enum class WifiPhase { SynBeforeOpen, DirectModeOpen, RecordLocked };

struct WifiRow {
    const char* name;
    std::vector<std::string> args;
    WifiPhase phase;
    int signals;
    int gapMs;
    const char* record;  // the row's outcome; nullptr: no row is written
    // Checked both ways: when false, the warning must not appear. Together with a null record it
    // tells a save whose row was lost from a command that leaves no row in any case.
    bool warnedNotWritten = false;
};

std::ostream& operator<<(std::ostream& out, const WifiRow& row) {
    return out << row.name;
}

// No row may show this text, because in each one pass-through ends up closed or was never opened.
constexpr const char* kMayStillBeInDirectMode = "may still be in pass-through";

// Like the store fixture, but it also keeps the emulator's traffic log, which the test reads to
// learn when pass-through has opened and what was sent to close it.
class WifiSignalTable : public ::testing::TestWithParam<WifiRow> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/signal-table-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        // Hooked up before the server starts, so the log has the traffic from the first command
        // on.
        device.SetTrafficLog([this](const std::string& line) {
            std::lock_guard lock(mu);
            log.push_back(line);
        });
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        // The log callback uses mu and log, which are destroyed before the server and the device.
        // The server is therefore stopped here, while both still exist.
        server.Stop();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // Counts the lines that contain the text, not its occurrences. It takes the lock because the
    // callback may add lines while the test is polling.
    int CountInLog(const std::string& text) {
        std::lock_guard lock(mu);
        return int(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    test_support::ChildOptions Options(std::vector<std::string> args) const {
        return CliOptions(std::move(args), server.Port(), home, "MESHWARDEN_PASSPHRASE",
                          "tajna-2024");
    }

    std::filesystem::path home;
    devsim::Device device;
    devsim::UsbipServer server{device, "127.0.0.1", 0};
    std::mutex mu;
    std::vector<std::string> log;
};

TEST_P(WifiSignalTable, PassThroughMessageRecordAndExit) {
    const WifiRow& row = GetParam();
    std::optional<RecordLock> lock;
    if (row.phase == WifiPhase::RecordLocked) {
        // The same place below the home as in the store table: both programs keep their rows in
        // this file.
        lock.emplace(home / "data" / "Talvorin" / "service-record.db");
    }
    // The real firmware's pace: the module's answers late, its scan and join output later.
    for (const char* knob : {"style real", "delay 150", "lag 1500"}) {
        ASSERT_EQ(device.ModuleKnob(knob), "");
    }
    if (row.phase == WifiPhase::SynBeforeOpen) {
        // Set before the start, so the program meets SYN from its first command and can't open
        // pass-through. It lasts far longer than the time allowed below, so waiting it out would
        // fail the row.
        ASSERT_EQ(devsim::ApplyKnob(device, &server, "syn 60000"), "");
    }
    const test_support::StartedChild child =
        test_support::StartChild(MESHWARDEN_CLI, Options(row.args));
    ASSERT_GT(child.pid, 0);
    const auto until = Clock::now() + std::chrono::seconds(60);
    // Under SYN pass-through never opens, so the first command of any kind has to do as the mark.
    // The other phases wait for the log line that reports the opening.
    const auto reached = [&] {
        return row.phase == WifiPhase::SynBeforeOpen ? !device.Commands().empty()
                                                     : CountInLog("pass-through open") > 0;
    };
    while (!reached() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The loop also ends on the deadline, so the condition is asked again to tell success from a
    // timeout.
    ASSERT_TRUE(reached());
    if (row.phase != WifiPhase::SynBeforeOpen) {
        // Past the open: the module is asked something and answers late.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Makes sure that the signals meet an open pass-through and not a program that has already
        // closed it again.
        ASSERT_TRUE(device.DirectModeOpen());
    }
    const auto first = Clock::now();
    for (int i = 0; i < row.signals; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(row.gapMs));
        }
        kill(child.pid, SIGINT);
    }
    const test_support::ChildRun run = test_support::FinishChild(child);
    const long ms =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count());
    lock.reset();
    EXPECT_EQ(run.exitCode, 130) << run.output;
    EXPECT_LT(ms, 4000) << run.output;  // within 3 s of the first signal, and a margin
    // The main check of this table: however many signals came, the device must not be left in
    // pass-through.
    EXPECT_FALSE(device.DirectModeOpen()) << run.output;
    if (row.phase != WifiPhase::SynBeforeOpen) {
        EXPECT_GE(CountInLog("51 55 49 54 54 54"), 1);  // QUITTT went out
    }
    // Closed, or never opened: nothing to warn of.
    EXPECT_EQ(run.output.find(kMayStillBeInDirectMode), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kNotWritten) != std::string::npos, row.warnedNotWritten)
        << run.output;

    const test_support::ChildRun listed =
        test_support::RunChild(MESHWARDEN_CLI, Options({"history", "--json"}));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    const auto rows = nlohmann::json::parse(listed.output)["rows"];
    if (row.record == nullptr) {
        EXPECT_TRUE(rows.empty()) << listed.output;
    } else {
        // ASSERT and not EXPECT, because the next line reads the first element.
        ASSERT_EQ(rows.size(), 1u) << listed.output;
        EXPECT_EQ(rows[0]["outcome"], row.record);
    }
}

// Defined above kWifiRows on purpose: objects in one source file are initialised from top to
// bottom, and the table copies these two lists.
const std::vector<std::string> kSave = {"save", "--ssid", "Gosti", "--auth", "WPA2PSK"};
const std::vector<std::string> kTest = {"test", "--ssid", "Gosti", "--auth", "WPA2PSK"};

// status and scan leave no row even when they are interrupted, while save and test leave an
// interrupted one. The locked save is the one case that has to warn about its missing row.
const WifiRow kWifiRows[] = {
    {"StatusDuringSynBeforeOpen", {"status"}, WifiPhase::SynBeforeOpen, 1, 0, nullptr},
    {"StatusDuringSynBeforeOpenTwice50", {"status"}, WifiPhase::SynBeforeOpen, 2, 50, nullptr},
    {"SaveOnce", kSave, WifiPhase::DirectModeOpen, 1, 0, "interrupted"},
    {"SaveTwice50", kSave, WifiPhase::DirectModeOpen, 2, 50, "interrupted"},
    {"SaveTwice250", kSave, WifiPhase::DirectModeOpen, 2, 250, "interrupted"},
    {"SaveThrice50", kSave, WifiPhase::DirectModeOpen, 3, 50, "interrupted"},
    {"SaveThrice250", kSave, WifiPhase::DirectModeOpen, 3, 250, "interrupted"},
    {"TestTwice50", kTest, WifiPhase::DirectModeOpen, 2, 50, "interrupted"},
    {"ScanTwice50", {"scan"}, WifiPhase::DirectModeOpen, 2, 50, nullptr},
    {"SaveRecordLocked", kSave, WifiPhase::RecordLocked, 1, 0, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Wifi, WifiSignalTable, ::testing::ValuesIn(kWifiRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
