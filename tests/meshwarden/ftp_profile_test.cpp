// The FTP profiles against a real secret store: each run starts a private D-Bus session with its
// own HOME and a gnome-keyring daemon unlocked with a test password, and runs the cases inside.
#include "meshwarden/update/ftp_profile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using meshwarden::FtpProfile;
using meshwarden::FtpProfiles;
using meshwarden::KeychainSecretStore;
using meshwarden::SecretStore;

// Application name shared by the helpers, the fixture and the profiles, so that what a helper
// writes or reads is the same settings file the profiles use.
const QString kApp = QStringLiteral("MeshwardenProfileTest");
// Set in the child before it starts the inner session. main() looks for it to tell the inner run
// from the outer one; without it the program would start itself again without end.
constexpr const char* kSessionMark = "TALVORIN_KEYRING_SESSION";

// Reads the raw file, not values through QSettings, because the checks are about what reaches the
// disk. The sync comes first so that pending changes are written out. A file that cannot be opened
// gives a null string, in which no key is found.
QString SettingsFileText() {
    QSettings settings(QStringLiteral("Talvorin"), kApp);
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void WriteSetting(const QString& key, const QString& value) {
    QSettings settings(QStringLiteral("Talvorin"), kApp);
    settings.setValue(key, value);
}

// Gives each test an empty settings file. The keyring is not emptied: an entry stored by one test
// is still there for the next, so a test that needs a certain stored value writes it first.
class FtpProfileTest : public testing::Test {
  protected:
    void SetUp() override {
        QSettings settings(QStringLiteral("Talvorin"), kApp);
        settings.clear();
        settings.sync();
        // Removed after the sync, so that the cleared state is written out before the file goes
        // and no old line is left for the text checks.
        QFile::remove(settings.fileName());
    }
    // Built from the same service name the profiles get through kApp, so the tests can look up the
    // entry that a profile stored.
    KeychainSecretStore store{FtpProfiles::SecretService(kApp)};
};

// First, while nothing in this process has reached the session bus yet.
TEST_F(FtpProfileTest, NoSecretStoreUsesDefaultAndStoresNothingInTheClear) {
    // The variable must be set here, as a std::string cannot be built from null. dbus-run-session
    // sets it for the inner run, and it is put back below for the tests that need the real
    // keyring.
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvorin-bus", 1);
    setenv("TALVORIN_DEBUG", "1", 1);
    KeychainSecretStore unreachable(FtpProfiles::SecretService(kApp) + QStringLiteral("-none"));
    FtpProfiles profiles(kApp, unreachable);
    // Only the Custom() call is captured, so the debug text checked below comes from the profile
    // lookup.
    testing::internal::CaptureStderr();
    const FtpProfile custom = profiles.Custom(true);
    const std::string debug = testing::internal::GetCapturedStderr();
    unsetenv("TALVORIN_DEBUG");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    EXPECT_EQ(custom.pass, meshwarden::FtpShippedDefaults().customPass);
    EXPECT_NE(debug.find("no secret store reachable"), std::string::npos) << debug;
    // The debug text may tell that the store is missing but must not show the password that was
    // used instead.
    EXPECT_EQ(debug.find(custom.pass.toStdString()), std::string::npos);
    const QString file = SettingsFileText();
    EXPECT_FALSE(file.contains(custom.pass)) << file.toStdString();
    EXPECT_FALSE(file.contains(QStringLiteral("Pass"))) << file.toStdString();
    // The other four defaults are ordinary settings and were written.
    EXPECT_TRUE(file.contains(QStringLiteral("Site="))) << file.toStdString();
}

// A session bus that accepts and never answers: the read gives up within its limit and reads
// as no stored password. The bus connection is one per process, so the read runs in a fresh
// copy of this program. Both a short limit and the programs' own (10 s: a silent keyring must
// not hold an update for longer).
class SecretStoreLimitTest : public ::testing::TestWithParam<int> {};

TEST_P(SecretStoreLimitTest, SilentBusReadsAsNoStoredPassword) {
    const int limitMs = GetParam();
    if (std::getenv("TALVORIN_SILENT_BUS_CHILD") != nullptr) {
        std::optional<KeychainSecretStore> store;
        if (limitMs == 0) {
            store.emplace(QStringLiteral("talvorin-silent-bus"));
        } else {
            store.emplace(QStringLiteral("talvorin-silent-bus"), limitMs);
        }
        QString value = QStringLiteral("left over");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(store->Read(QStringLiteral("Pass"), value), SecretStore::Result::NotFound);
        EXPECT_TRUE(value.isEmpty());
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(limitMs == 0 ? 15000 : 5000));
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = (dir.path() + QStringLiteral("/bus")).toStdString();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 8), 0);  // connections complete in the backlog, never answered
    const std::string filter =
        "--gtest_filter=*SecretStoreLimitTest.SilentBusReadsAsNoStoredPassword/" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
            .substr(std::string("SilentBusReadsAsNoStoredPassword/").size());
    const pid_t child = fork();
    if (child == 0) {
        setenv("TALVORIN_SILENT_BUS_CHILD", "1", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        execl("/proc/self/exe", "ftp_profile_test", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // A read that outlives its limit by far is ended here, and fails.
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the read did not give up within 20 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(listener);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// 0: the programs' own limit.
INSTANTIATE_TEST_SUITE_P(Limits, SecretStoreLimitTest, ::testing::Values(500, 0),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("ProgramsLimit")
                                                    : std::string("Short");
                         });

TEST_F(FtpProfileTest, CustomFillsDefaultsAndKeepsPassInTheKeyring) {
    FtpProfiles profiles(kApp, store);
    const FtpProfile custom = profiles.Custom(false);
    const auto& shipped = meshwarden::FtpShippedDefaults();
    EXPECT_EQ(custom.host, shipped.customSite + QStringLiteral(":21"));
    EXPECT_EQ(custom.user, QStringLiteral("testing"));
    EXPECT_EQ(custom.pass, shipped.customPass);
    // The flag picks the firmware image: false gives the GSX name here, and in the vendor profile
    // true gives the EZX name.
    EXPECT_EQ(custom.file, QStringLiteral("wifly-GSX.img"));
    EXPECT_EQ(custom.dir, QStringLiteral("testing_writable/WiFly"));
    EXPECT_EQ(custom.timeout, 25);

    const QString file = SettingsFileText();
    for (const char* key : {"Site=", "User=testing", "File=wifly-GSX.img", "Dir="}) {
        EXPECT_TRUE(file.contains(QLatin1String(key))) << key << "\n" << file.toStdString();
    }
    EXPECT_FALSE(file.contains(shipped.customPass)) << file.toStdString();
    EXPECT_FALSE(file.contains(QStringLiteral("Pass"))) << file.toStdString();

    // Read through the fixture's own store, so the value must have reached the keyring and not
    // just the returned profile.
    QString stored;
    ASSERT_EQ(store.Read(FtpProfiles::SecretKey(), stored), SecretStore::Result::Ok);
    EXPECT_EQ(stored, shipped.customPass);
}

TEST_F(FtpProfileTest, PlainPassInTheFileIsReadAndMovedIntoTheKeyring) {
    // The blanks and the tab around the value are trimmed before it is used and before it is
    // stored, so both checks expect the bare word.
    WriteSetting(QStringLiteral("FtpCustom/Pass"), QStringLiteral("  plain-old-pw\t"));
    WriteSetting(QStringLiteral("FtpCustom/User"), QStringLiteral("ops"));
    FtpProfiles profiles(kApp, store);
    EXPECT_EQ(profiles.Custom(true).pass, QStringLiteral("plain-old-pw"));
    EXPECT_EQ(profiles.Custom(true).user, QStringLiteral("ops"));

    const QString file = SettingsFileText();
    EXPECT_FALSE(file.contains(QStringLiteral("plain-old-pw"))) << file.toStdString();
    QString stored;
    ASSERT_EQ(store.Read(FtpProfiles::SecretKey(), stored), SecretStore::Result::Ok);
    EXPECT_EQ(stored, QStringLiteral("plain-old-pw"));
    // Read again from the store alone.
    EXPECT_EQ(profiles.Custom(true).pass, QStringLiteral("plain-old-pw"));
}

TEST_F(FtpProfileTest, ShippedValuesAreSettings) {
    WriteSetting(QStringLiteral("FtpShipped/VendorPass"), QStringLiteral("site-vendor-pw"));
    WriteSetting(QStringLiteral("FtpShipped/CustomSite"), QStringLiteral("10.1.2.3"));
    // Written on purpose, since an earlier test may have left a usable password under this key and
    // the default would then not be reached.
    ASSERT_EQ(store.Write(FtpProfiles::SecretKey(), QStringLiteral("  ")), SecretStore::Result::Ok);
    FtpProfiles profiles(kApp, store);
    const FtpProfile vendor = profiles.Vendor(true);
    // CustomSite is set above, yet the vendor host stays at its default: that setting feeds the
    // custom profile alone.
    EXPECT_EQ(vendor.host, QStringLiteral("0.0.0.0:21"));
    EXPECT_EQ(vendor.user, QStringLiteral("roving"));
    EXPECT_EQ(vendor.pass, QStringLiteral("site-vendor-pw"));
    EXPECT_EQ(vendor.file, QStringLiteral("wifly-EZX.img"));
    EXPECT_EQ(vendor.dir, QStringLiteral("public"));
    EXPECT_EQ(profiles.Vendor(false).file, QStringLiteral("wifly-GSX.img"));
    const FtpProfile custom = profiles.Custom(true);
    EXPECT_EQ(custom.host, QStringLiteral("10.1.2.3:21"));
    // A blank stored value counts as empty: the default is used and stored.
    EXPECT_EQ(custom.pass, meshwarden::FtpShippedDefaults().customPass);
}

// Runs this program again inside `dbus-run-session` with a fresh HOME and an unlocked keyring.
int RunInKeyringSession(int argc, char** argv) {
    // An array and not a pointer to a literal, because mkdtemp replaces the X characters in place.
    char home[] = "/tmp/talvorin-keyring-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string base = home;
    const std::string runtime = base + "/run";
    mkdir(runtime.c_str(), 0700);
    // The environment is changed in the child only. The parent stays outside the session, waits
    // for it and removes the directory.
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home, 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv(kSessionMark, "1", 1);
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The shell takes the daemon's printed variables through eval, then exec replaces it with
        // this program: argv[0] arrives as $0 and the later arguments as "$@", so test filters
        // reach the inner run and its exit code comes back unchanged.
        std::vector<std::string> args = {
            "dbus-run-session",
            "--",
            "sh",
            "-c",
            "eval \"$(printf 'keyring-test-pw' | gnome-keyring-daemon --unlock "
            "--components=secrets)\" >/dev/null && exec \"$0\" \"$@\"",
            argv[0]};
        for (int i = 1; i < argc; ++i) {
            args.emplace_back(argv[i]);
        }
        // Filled only once args is complete, because a growing vector moves its strings and would
        // leave these pointers dangling. execvp needs the null at the end.
        std::vector<char*> raw;
        for (std::string& arg : args) {
            raw.push_back(arg.data());
        }
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        perror("dbus-run-session");
        // Reached only when execvp failed. _exit skips the exit handlers and stream buffers copied
        // from the parent by fork.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QDir(QString::fromStdString(base)).removeRecursively();
    // A run ended by a signal has no exit code and counts as failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        // Listing only prints names and needs no keyring. The check looks at argv before
        // InitGoogleTest, which removes the flags it knows.
        listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    }
    if (!listing && std::getenv(kSessionMark) == nullptr) {
        return RunInKeyringSession(argc, argv);
    }
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
