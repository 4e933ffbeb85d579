// The service record at a service company's size: 100 000 and 1 000 000 rows (2 000 devices,
// stores, verifies and WiFi rows) written through the record's writer in one transaction, then
// `quillmount-cli history` in each form as its own process, timed, with its peak RSS. The table
// forms run on a pseudo-terminal of 80 columns, as a technician sees them; the others into a
// pipe, all output read and dropped. Goals: peak RSS under 30 MiB each, --expiring 30 under
// 0.2 s at 100 000 rows, time growing no faster than the rows printed.
//
// Usage: history_bench [rows...]   (default 100000 1000000)

#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "record/service_record.h"

namespace {

// Formats seconds since the epoch as UTC text such as 2024-01-31T08:00:00Z. The result is 20
// characters, so the 32-byte buffer leaves room for the terminator.
std::string Iso(long seconds) {
    const std::time_t t = seconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Three years of work on 2 000 devices, oldest first, as the programs would have written it.
bool Fill(const std::filesystem::path& file, long rows) {
    record::Failure failure;
    auto db = record::ServiceRecord::Open(file, true, failure);
    if (!db) {
        std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), failure.reason.c_str());
        return false;
    }
    const long now = static_cast<long>(std::time(nullptr));
    const long start = now - 3L * 365 * 86400;
    long i = 0;
    record::ServiceRow row;
    // AddEach pulls the rows from this callback until it returns nullptr. Each call hands out the
    // address of the same captured row, so what it points to holds only until the next call
    // overwrites it.
    failure = db->AddEach([&]() -> const record::ServiceRow* {
        if (i >= rows) {
            return nullptr;
        }
        // The device changes with each row, the kind only after a full round of 2 000 devices:
        // rows 0 to 3999 are stores, 4000 to 5999 verifies, 6000 to 7999 WiFi saves, then it
        // starts over.
        const long device = i % 2000;
        const long kind = (i / 2000) % 4;
        // Clears the reused row; otherwise a WiFi row would still carry the certificate fields of
        // the store or verify before it.
        row = {};
        // Multiplying before dividing keeps the spacing exact: 94 608 000 s over 1 000 000 rows is
        // 94.608 s per row, which an early integer division would cut to 94. Row 50 000 of 100 000
        // falls 547.5 days after the start.
        row.time = Iso(start + (3L * 365 * 86400) * i / rows);
        row.program = kind == 3 ? "meshwarden-cli" : "quillmount-cli";
        row.version = "1.0.0";
        row.user = "tech";
        row.deviceSerial = "DEV" + std::to_string(100000 + device);
        row.deviceAddress = "usbip://127.0.0.1:3240/1-1";
        row.vendorId = 0x1D6B;
        row.productId = 0x0104;
        if (kind == 3) {
            row.operation = record::kOperationWifiSave;
            row.outcome = record::kOutcomeOk;
            row.ssid = "Shop " + std::to_string(device);
            row.auth = "WPA2PSK";
            row.message = "The network is stored in the module.";
        } else {
            row.operation = kind == 2 ? record::kOperationVerify : record::kOperationStore;
            row.outcome = i % 17 == 0 ? record::kOutcomeFailed : record::kOutcomeOk;
            row.message = "Stored and verified in the device.";
            row.oib = std::to_string(10000000000L + device);
            row.url = "https://cis.example.hr:8449/FiskalizacijaServiceTest";
            row.client.subject = "CN=Shop " + std::to_string(device) + ", O=Trgovina d.o.o., C=HR";
            row.client.issuer = "CN=Demo CA, C=HR";
            row.client.serial = std::to_string(1000 + i);
            // Valid from the moment of the row itself, so later rows for a device carry later
            // certificates.
            row.client.notBefore = Iso(start + (3L * 365 * 86400) * i / rows);
            // Validity from 30 days to 13 months: some devices are due soon.
            row.client.notAfter =
                Iso(start + (3L * 365 * 86400) * i / rows + (30 + device % 400) * 86400L);
            row.client.md5 = "0123456789abcdef0123456789abcdef";
            // The remaining fields are copied or built from the client certificate, so they must
            // come after it is filled in.
            row.keyMd5 = row.client.md5;
            row.root = row.client;
            row.checkClient = row.oib + "," + row.client.md5;
            row.checkKey = row.checkClient;
            row.checkRoot = row.checkClient;
        }
        ++i;
        return &row;
    });
    if (failure) {
        std::fprintf(stderr, "cannot fill: %s\n", failure.reason.c_str());
        return false;
    }
    return true;
}

// The defaults describe a run that never started: a status of -1 does not pass WIFEXITED, so main
// counts it as failed.
struct Run {
    double seconds = 0;
    long peakKiB = 0;
    long bytes = 0;
    int status = -1;
};

// The program with `args`, its output read and dropped; on a pseudo-terminal of 80 columns when
// `terminal`.
Run Time(const std::string& program, const std::vector<std::string>& args, bool terminal) {
    // These pointers borrow from program and args, which outlive the exec. The list is built
    // before the fork, leaving the child little to do.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    Run run;
    // Taken before the fork, so the measured time includes starting the process as well as its
    // work.
    const auto begin = std::chrono::steady_clock::now();
    int reader = -1;
    pid_t pid = -1;
    if (terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        // The child gets the terminal as its standard input, output and error; the parent reads
        // the other end through reader.
        pid = forkpty(&reader, nullptr, nullptr, &size);
    } else {
        int pipes[2];
        if (pipe(pipes) != 0) {
            return run;
        }
        pid = fork();
        if (pid == 0) {
            dup2(pipes[1], 1);
            close(pipes[0]);
            close(pipes[1]);
        } else {
            // The parent must drop its copy of the write end, or the read loop would never see the
            // end of the output.
            close(pipes[1]);
            reader = pipes[0];
        }
    }
    if (pid == 0) {
        // An inherited COLUMNS must not reach the program, where it could compete with the 80
        // columns set on the terminal.
        unsetenv("COLUMNS");
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise print pending text twice.
        _exit(127);
    }
    if (pid < 0) {
        return run;
    }
    char buffer[65536];
    ssize_t got;
    // Output is drained before waiting, since a child blocked on a full pipe would never exit. A
    // pipe ends with 0, a Linux pseudo-terminal with an error once the child's side closes; both
    // stop the loop.
    while ((got = read(reader, buffer, sizeof(buffer))) > 0) {
        run.bytes += got;
    }
    close(reader);
    rusage usage{};
    // wait4 reports the usage of this one child, whereas getrusage would give the largest peak of
    // all children so far. Linux counts ru_maxrss in KiB.
    wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.peakKiB = usage.ru_maxrss;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atol(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {100000, 1000000};
    }
    const std::string program =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "quillmount-cli").string();
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/history-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path base = pattern;
    // The children inherit this environment, which points them at the temporary folder instead of
    // the user's own record and settings.
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    unsetenv("TALVORIN_RECORD");
    struct Form {
        const char* name;
        std::vector<std::string> args;
        bool terminal;
    };
    const Form forms[] = {
        {"table (80 columns)", {"history"}, true},
        {"table --wide", {"history", "--wide"}, true},
        {"pipe (tabs)", {"history"}, false},
        {"--json", {"history", "--json"}, false},
        {"--json-lines", {"history", "--json-lines"}, false},
        {"--csv", {"history", "--csv"}, false},
        {"--expiring 30", {"history", "--expiring", "30"}, true},
    };
    int worst = 0;
    for (const long rows : sizes) {
        const auto file = base / "Talvorin" / "service-record.db";
        // Each size starts from an empty record; otherwise the rows of the previous size would add
        // to it.
        std::filesystem::remove_all(base / "Talvorin");
        const auto begin = std::chrono::steady_clock::now();
        if (!Fill(file, rows)) {
            return 1;
        }
        const double fill =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::printf("%ld rows: written in one transaction in %.2f s (%.1f MB on disk)\n", rows,
                    fill, std::filesystem::file_size(file) / 1e6);
        for (const Form& form : forms) {
            const Run run = Time(program, form.args, form.terminal);
            const double mib = run.peakKiB / 1024.0;
            std::printf("  %-20s %8.3f s  %6.1f MiB peak RSS  %11.1f kB out  %.2f us/row  %s%s\n",
                        form.name, run.seconds, mib, run.bytes / 1e3, run.seconds * 1e6 / rows,
                        mib < 30 ? "under" : "OVER", " the 30 MiB target");
            // A failed form is reported and the remaining ones still run. Only this affects the
            // exit code; a missed target is merely printed.
            if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
                std::printf("    exit status %d\n", run.status);
                worst = 1;
            }
            // The time goal is set for this size alone, so other sizes print no ratio. A run of
            // 0.25 s shows as 1.25 x.
            if (rows == 100000 && std::string(form.name) == "--expiring 30") {
                std::printf("  --expiring 30 at 100 000 rows: %.3f s, %.2f x the 0.2 s target\n",
                            run.seconds, run.seconds / 0.2);
            }
        }
    }
    // Setting the variable to any value, even an empty one, keeps the folder with the last size's
    // record.
    if (std::getenv("HISTORY_BENCH_KEEP") == nullptr) {
        std::filesystem::remove_all(base);
    }
    return worst;
}
