/*
 * Runs a line-based command server on its own thread. Start binds the socket, creates a wake pipe
 * and launches Serve, which accepts clients one after another and hands each to ServeClient;
 * there, every finished line goes through the handler and its answer is written back. Stop writes
 * to the pipe, which both the accept wait and the client wait watch, then joins the thread before
 * it releases the descriptors they share. The handler runs on the serving thread.
 */
#include "devsim/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "usbhost/net.h"

namespace devsim {

ControlSocket::ControlSocket(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

ControlSocket::~ControlSocket() {
    Stop();
}

bool ControlSocket::Start(std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof(addr.sun_path)) {
        *error = "control socket path must be 1 to " + std::to_string(sizeof(addr.sun_path) - 1) +
                 " characters";
        return false;
    }
    // The extra byte is the terminating NUL, which the check above left room for.
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    unlink(path_.c_str());
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listenFd_, 4) != 0 || pipe2(wakeFds_, O_CLOEXEC) != 0) {
        *error = path_ + ": " + std::strerror(errno);
        // The message is built before this, because close may change errno.
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    thread_ = std::thread(&ControlSocket::Serve, this);
    return true;
}

void ControlSocket::Stop() {
    // Makes a second Stop, or the destructor after a failed Start, do nothing.
    if (!thread_.joinable()) {
        return;
    }
    const char stop = 1;
    // ServeClient never reads this byte, so the pipe stays readable and Serve's next wait ends as
    // well.
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &stop, 1);
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    unlink(path_.c_str());
}

void ControlSocket::Serve() {
    for (;;) {
        const int fd = net::AcceptUnlessStopped(listenFd_, wakeFds_[0]);
        if (fd < 0) {
            return;
        }
        ServeClient(fd);
        close(fd);
    }
}

// One client at a time; commands are rare and short.
void ControlSocket::ServeClient(int fd) {
    std::string line;
    char buffer[256];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;  // stopping; Serve sees the same signal
        }
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return;
        }
        // One recv may hold several commands or part of one: "a\nb" answers "a" and keeps "b" in
        // line until its line end arrives.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line.push_back(buffer[i]);
                // 512 characters still pass; the 513th ends the connection, which bounds the
                // memory a client can take.
                if (line.size() > kMaxLine) {
                    const std::string answer =
                        "ERR line longer than " + std::to_string(kMaxLine) + " characters\n";
                    net::WriteAll(fd, answer.data(), answer.size());
                    return;
                }
                continue;
            }
            const std::string answer = handler_(line) + "\n";
            line.clear();
            if (!net::WriteAll(fd, answer.data(), answer.size())) {
                return;
            }
        }
    }
}

}  // namespace devsim
