#pragma once
// Runs one of our programs as a user does: a process of its own, a chosen environment, the given
// standard input, and its standard output and error collected together with its exit code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ChildRun {
    int exitCode = -1;  // -1 when the program did not exit by itself
    std::string output;
};

struct ChildOptions {
    std::vector<std::string> args;
    std::vector<std::string> dropped;  // prefixes of this process's variables not passed on
    std::vector<std::string> added;    // "NAME=value"
    std::string input;                 // small enough for the pipe buffer: written before reading
    bool newSession = false;           // no controlling terminal, so no question reaches a person
    bool stdoutOnly = false;           // standard error goes nowhere: output is standard output
};

// A program started and still running: its process id and the read end of its output.
struct StartedChild {
    pid_t pid = -1;
    int output = -1;
};

inline StartedChild StartChild(const std::string& program, const ChildOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const std::string& prefix : options.dropped) {
            keep = keep && std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0;
        }
        if (keep) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), options.added.begin(), options.added.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : options.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (options.newSession) {
            setsid();
        }
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        if (options.stdoutOnly) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(null);
        } else {
            dup2(fromChild[1], STDERR_FILENO);
        }
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (!options.input.empty() && write(toChild[1], options.input.data(), options.input.size()) !=
                                      ssize_t(options.input.size())) {
        ADD_FAILURE() << "could not write standard input";
    }
    close(toChild[1]);
    return {pid, fromChild[0]};
}

// Reads the program's output to its end and waits for it to exit.
inline ChildRun FinishChild(const StartedChild& child) {
    ChildRun run;
    if (child.pid < 0) {
        return run;
    }
    char buffer[4096];
    for (ssize_t got; (got = read(child.output, buffer, sizeof(buffer))) > 0;) {
        run.output.append(buffer, std::size_t(got));
    }
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline ChildRun RunChild(const std::string& program, const ChildOptions& options) {
    return FinishChild(StartChild(program, options));
}

}  // namespace test_support
