#include "usbhost/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace net {

namespace {

bool FinishConnect(int fd, uint32_t timeoutMs) {
    pollfd pfd{fd, POLLOUT, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, static_cast<int>(timeoutMs));
    } while (rc < 0 && errno == EINTR);
    if (rc != 1) {
        return false;
    }
    int error = 0;
    socklen_t len = sizeof(error);
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

void Tune(int fd) {
    // Requests are small and latency matters more than throughput.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// The first socket to an address of host:port that `use` accepts (it returns false to have the
// socket closed and the next address tried), or -1.
template <typename Use>
int FirstUsableSocket(const std::string& host, uint16_t port, int flags, Use use) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int result = -1;
    for (addrinfo* ai = found; ai != nullptr && result < 0; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (use(fd, *ai)) {
            result = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    return result;
}

}  // namespace

int ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs) {
    return FirstUsableSocket(host, port, 0, [&](int fd, const addrinfo& ai) {
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        bool ok = connect(fd, ai.ai_addr, ai.ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            ok = FinishConnect(fd, timeoutMs);
        }
        if (ok) {
            fcntl(fd, F_SETFL, flags);
            Tune(fd);
        }
        return ok;
    });
}

int ListenTcp(const std::string& host, uint16_t port, uint16_t* boundPort) {
    const int result = FirstUsableSocket(host, port, AI_PASSIVE, [](int fd, const addrinfo& ai) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        return bind(fd, ai.ai_addr, ai.ai_addrlen) == 0 && listen(fd, 4) == 0;
    });
    if (result >= 0 && boundPort != nullptr) {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        getsockname(result, reinterpret_cast<sockaddr*>(&addr), &len);
        *boundPort = addr.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    }
    return result;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadExact(int fd, void* data, std::size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WaitReadable(int fd, uint32_t timeoutMs) {
    pollfd pfd{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, static_cast<int>(timeoutMs));
    } while (rc < 0 && errno == EINTR);
    return rc == 1;
}

int Accept(int listenFd) {
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

int AcceptUnlessStopped(int listenFd, int stopFd) {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (fds[1].revents != 0) {
            return -1;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
    }
}

void ShutdownSocket(int fd) {
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
    }
}

bool PeerGone(int fd) {
    if (fd < 0) {
        return true;
    }
    short events = 0;
#ifdef POLLRDHUP
    events = POLLRDHUP;
#endif
    pollfd p{fd, events, 0};
    if (poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

void CloseSocket(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

void SetReceiveTimeout(int fd, uint32_t timeoutMs) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

}  // namespace net
