// Start-up time of both programs: from starting the process to the main dialog's first paint,
// offscreen. The bench starts itself as a child that runs each program's main() (the same
// application object, dialog factory and start-up loop) and reports the first paint of the main
// dialog on a pipe; the parent times from spawning the child to that line. Settings live in a
// fresh folder, so every run is a first start. Target: 300 ms.
//
// Usage: startup_bench [runs]   (default 10 per program)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "meshwarden/dialog/meshwarden_dialog.h"
#include "quillmount/dialog/quillmount_dialog.h"
#include "shell/qt/application.h"

extern char** environ;

namespace {

// Reports the first paint of a main dialog and ends the process there.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            qobject_cast<shell::MainDialog*>(watched) != nullptr) {
            static const char line[] = "painted\n";
            (void)!write(STDOUT_FILENO, line, sizeof(line) - 1);
            std::_Exit(0);
        }
        return false;
    }
};

// What each program's main() does, with the paint probe installed.
int RunProgram(int argc, char** argv, const std::string& program) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Talvorin"));
    FirstPaint probe;
    app.installEventFilter(&probe);
    if (program == "quillmount") {
        shell::InitInstance([](int templateId) {
            return std::make_unique<quillmount::CQuillmountDlg>(templateId);
        });
    } else {
        shell::InitInstance([](int templateId) {
            return std::make_unique<meshwarden::CMeshwardenDlg>(templateId);
        });
    }
    return shell::ExitInstance();
}

// Milliseconds from spawning the child to its first-paint line, or a negative value.
double TimeOneStart(const char* self, const char* program) {
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char child[] = "--child";
    char* args[] = {const_cast<char*>(self), child, const_cast<char*>(program), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    double ms = -1;
    if (spawned == 0) {
        char buffer[16] = {};
        if (read(out[0], buffer, sizeof(buffer) - 1) > 0 &&
            std::strncmp(buffer, "painted", 7) == 0) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        return RunProgram(argc, argv, argv[2]);
    }
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 10;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir settings;
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    setenv("XDG_RUNTIME_DIR", settings.path().toLocal8Bit().constData(), 1);
    std::printf("start-up to first paint of the main dialog, offscreen, %d runs (target 300 ms)\n",
                runs);
    bool allRan = true;
    for (const char* program : {"quillmount", "meshwarden"}) {
        std::vector<double> times;
        TimeOneStart(argv[0], program);  // warm the file cache
        for (int i = 0; i < runs; ++i) {
            const double ms = TimeOneStart(argv[0], program);
            if (ms < 0) {
                allRan = false;
                break;
            }
            times.push_back(ms);
        }
        if (times.empty()) {
            std::printf("%-10s  did not paint\n", program);
            continue;
        }
        std::sort(times.begin(), times.end());
        std::printf("%-10s  median %6.1f ms   min %6.1f ms   max %6.1f ms   (%.1fx target)\n",
                    program, times[times.size() / 2], times.front(), times.back(),
                    times[times.size() / 2] / 300.0);
    }
    return allRan ? 0 : 1;
}
