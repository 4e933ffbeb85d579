#include "quillmount/cli/devices_details.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace quillmount_cli {

namespace {

// More than any status document; a longer answer is not one.
constexpr std::size_t kMaxAnswer = 64 * 1024;

// This program's standard output when run with `args`; nothing when it could not run or failed.
std::optional<std::string> RunSelf(const std::vector<std::string>& args) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    self[length] = '\0';
    std::vector<std::string> words{self};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n = 0;
    while (spawned && (n = read(out[0], buffer, sizeof(buffer))) > 0 &&
           answer.size() <= kMaxAnswer) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || answer.size() > kMaxAnswer) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace

std::optional<shell::DeviceDetails> ReadDeviceDetails(const usbhost::ListedDevice& device) {
    // By its place: that names it on every backend, serial or not.
    const std::optional<std::string> answer =
        RunSelf({"status", "--json", "--device", device.place});
    if (!answer) {
        return std::nullopt;
    }
    const nlohmann::json status = nlohmann::json::parse(*answer, nullptr, false);
    if (!status.is_object() || !status.value("connected", false)) {
        return std::nullopt;
    }
    shell::DeviceDetails details;
    if (status.contains("oib") && status["oib"].is_string()) {
        details.oib = status["oib"].get<std::string>();
    }
    if (status.contains("url") && status["url"].is_string()) {
        details.url = status["url"].get<std::string>();
    }
    return details;
}

}  // namespace quillmount_cli
