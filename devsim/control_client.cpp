#include "devsim/control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devsim/control_socket.h"
#include "usbhost/net.h"

namespace devsim {

namespace {

// Far above any answer the emulator gives ("OK", or "ERR" and a reason).
constexpr std::size_t kMaxAnswer = 4096;

// One answer line without its line end; false when the emulator closed or the line overran.
bool ReadLine(int fd, std::string* line) {
    line->clear();
    for (;;) {
        char c = 0;
        if (!net::ReadExact(fd, &c, 1)) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (line->size() >= kMaxAnswer) {
            return false;
        }
        if (c != '\r') {
            line->push_back(c);
        }
    }
}

}  // namespace

int RunControl(const std::string& path, const std::vector<std::string>& commands, FILE* out,
               FILE* err) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(err, "talvorin-devsim: control socket path must be 1 to %zu characters\n",
                     sizeof(addr.sun_path) - 1);
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(err, "talvorin-devsim: %s: %s (is the emulator running with --control %s?)\n",
                     path.c_str(), std::strerror(errno), path.c_str());
        net::CloseSocket(fd);
        return 1;
    }
    int status = 0;
    for (const std::string& command : commands) {
        if (command.empty() || command.size() > ControlSocket::kMaxLine ||
            command.find_first_of("\r\n") != std::string::npos) {
            std::fprintf(err, "talvorin-devsim: a command is one line of 1 to %zu characters\n",
                         ControlSocket::kMaxLine);
            status = 1;
            continue;
        }
        const std::string line = command + "\n";
        std::string answer;
        if (!net::WriteAll(fd, line.data(), line.size()) || !ReadLine(fd, &answer)) {
            std::fprintf(err, "talvorin-devsim: the emulator closed the control connection\n");
            status = 1;
            break;
        }
        std::fprintf(out, "%s\n", answer.c_str());
        if (answer != "OK" && answer.rfind("OK ", 0) != 0) {
            status = 1;
        }
    }
    std::fflush(out);
    net::CloseSocket(fd);
    return status;
}

}  // namespace devsim
