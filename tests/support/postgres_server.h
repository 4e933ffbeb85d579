#pragma once
// A real PostgreSQL server for one test: initdb into a temporary folder, the server listening
// only on a Unix socket in that folder (no TCP), run as an unprivileged user when the tests run
// as root. It is stopped however the test ends: by the destructor, and by the kernel's
// parent-death signal when the test process dies first. Ready means it answered libpq's ping.
//
// POSTGRES_BIN (the folder of initdb, pg_ctl, postgres and psql) comes from the build. Without
// GoogleTest, so the benchmarks start their server the same way: a problem goes to `onProblem`,
// which a test points at ADD_FAILURE.

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class PostgresServer {
  public:
    PostgresServer() = default;
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;
    ~PostgresServer() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // A fresh cluster, started. Technicians log in with a password (scram); the administrator
    // "admin" without one.
    bool Create() {
        char pattern[] = "/tmp/pg-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return false;
        }
        m_dir = pattern;
        if (getuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (pw == nullptr) {
                pw = getpwnam("nobody");
            }
            if (pw == nullptr) {
                onProblem("no unprivileged user to run PostgreSQL as");
                return false;
            }
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            if (chown(m_dir.c_str(), m_uid, m_gid) != 0) {
                return false;
            }
        }
        const std::string data = (m_dir / "data").string();
        if (RunAsServer({Bin("initdb"), "-D", data, "-U", "admin", "--auth=trust", "--locale=C",
                         "-E", "UTF8", "--no-sync"},
                        m_dir / "initdb.log") != 0) {
            onProblem("initdb failed: " + Log("initdb.log"));
            return false;
        }
        std::ofstream hba(m_dir / "data" / "pg_hba.conf", std::ios::trunc);
        hba << "local all admin trust\nlocal all all scram-sha-256\n";
        hba.close();
        return Start();
    }

    // The server on the existing cluster (again, after Stop).
    bool Start() {
        std::vector<std::string> args = {Bin("postgres"), "-D", (m_dir / "data").string(), "-k",
                                         m_dir.string(),  "-c", "listen_addresses=",       "-c",
                                         "fsync=off"};
        for (const std::string& setting : settings) {
            args.push_back("-c");
            args.push_back(setting);
        }
        m_pid = Spawn(args, m_dir / "server.log", true);
        if (m_pid < 0) {
            return false;
        }
        const std::string ping = "host=" + m_dir.string() + " user=admin dbname=postgres";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (PQping(ping.c_str()) == PQPING_OK) {
                return true;
            }
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                onProblem("PostgreSQL ended while starting: " + Log("server.log"));
                return false;
            }
            // The ping is the handshake; this only spaces the questions.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        onProblem("PostgreSQL did not become ready: " + Log("server.log"));
        return false;
    }

    // Stops the server through pg_ctl and waits for it; the cluster stays for Start.
    void Stop() {
        if (m_pid < 0) {
            return;
        }
        if (RunAsServer(
                {Bin("pg_ctl"), "stop", "-D", (m_dir / "data").string(), "-m", "fast", "-w", "-s"},
                m_dir / "pg_ctl.log") != 0) {
            kill(m_pid, SIGQUIT);
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    const std::filesystem::path& Dir() const { return m_dir; }

    // Small, since many tests run a server each at once; a benchmark may want more.
    std::vector<std::string> settings = {"shared_buffers=16MB", "max_connections=20"};

    std::function<void(const std::string&)> onProblem = [](const std::string& problem) {
        std::fprintf(stderr, "%s\n", problem.c_str());
    };

    // A connection string for `user` on `database` over the folder's socket.
    std::string Conninfo(const std::string& database, const std::string& user = "admin") const {
        return "host=" + m_dir.string() + " dbname=" + database + " user=" + user;
    }

    // psql as the administrator; its output, a test failure when it fails.
    std::string Psql(const std::string& database, const std::string& sql) const {
        return RunPsql(database, {"-c", sql});
    }

    // A database set up as the shipped README says: created, then schema.sql applied.
    void CreateRecordDatabase(const std::string& database) const {
        Psql("postgres", "CREATE DATABASE " + database);
        RunPsql(database,
                {"--single-transaction", "-f", std::string(RECORD_SERVER_SQL) + "/schema.sql"});
    }

    // A technician's login role with its password.
    void CreateTechnician(const std::string& name, const std::string& password) const {
        Psql("postgres", "CREATE ROLE " + name + " LOGIN PASSWORD '" + password +
                             "' IN ROLE talvorin_technician");
    }

  private:
    static std::string Bin(const char* name) { return std::string(POSTGRES_BIN) + "/" + name; }

    std::string Log(const char* name) const {
        std::ifstream in(m_dir / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string RunPsql(const std::string& database, std::vector<std::string> args) const {
        std::vector<std::string> all = {
            Bin("psql"), "-X",           "-q", "-A",    "-t", "-v",    "ON_ERROR_STOP=1",
            "-h",        m_dir.string(), "-U", "admin", "-d", database};
        all.insert(all.end(), args.begin(), args.end());
        const auto out = m_dir / "psql.out";
        const pid_t pid = Spawn(all, out, false);
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream in(out);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            onProblem("psql failed: " + text);
        }
        return text;
    }

    int RunAsServer(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        const pid_t pid = Spawn(args, log, true);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& log,
                bool asServer) const {
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        const std::string logPath = log.string();
        const bool drop = asServer && m_uid != 0;
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        const std::string folder = m_dir.string();
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                if (drop && fchown(out, uid, gid) != 0) {
                    _exit(126);
                }
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
                _exit(126);
            }
            // The test's own folder may be closed to the server's user.
            if (chdir(folder.c_str()) != 0) {
                _exit(124);
            }
            // Set after the change of user, which clears it: the server goes with the tests.
            prctl(PR_SET_PDEATHSIG, SIGINT);
            if (getppid() != parent) {
                _exit(125);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    std::filesystem::path m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    pid_t m_pid = -1;
};

}  // namespace test_support
