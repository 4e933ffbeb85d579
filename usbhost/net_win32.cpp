// The socket helpers on Winsock. What differs from the POSIX side: Winsock must be started
// first, sockets close with closesocket, there is no MSG_NOSIGNAL (no SIGPIPE either), receive
// time-outs are a DWORD of milliseconds, and shutdown() does not wake a recv() blocked in another
// thread, so ShutdownSocket also cancels the socket's pending I/O.
//
// A SOCKET is a kernel handle; handles are significant in their low 32 bits (Windows shares them
// with 32-bit processes), so they travel as the int of net.h.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>

#include "usbhost/net.h"

namespace net {

namespace {

bool StartWinsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data{};
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

SOCKET AsSocket(int fd) {
    return static_cast<SOCKET>(static_cast<unsigned int>(fd));
}

int AsInt(SOCKET s) {
    return static_cast<int>(static_cast<unsigned int>(s));
}

bool FinishConnect(SOCKET s, uint32_t timeoutMs) {
    WSAPOLLFD pfd{};
    pfd.fd = s;
    pfd.events = POLLWRNORM;
    if (WSAPoll(&pfd, 1, static_cast<INT>(timeoutMs)) != 1 ||
        (pfd.revents & (POLLERR | POLLHUP)) != 0) {
        return false;
    }
    int error = 0;
    int len = sizeof(error);
    return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 &&
           error == 0;
}

bool SetBlocking(SOCKET s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

void Tune(SOCKET s) {
    // Requests are small and latency matters more than throughput.
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
}

// The first socket to an address of host:port that `use` accepts (it returns false to have the
// socket closed and the next address tried), or -1.
template <typename Use>
int FirstUsableSocket(const std::string& host, uint16_t port, int flags, Use use) {
    if (!StartWinsock()) {
        return -1;
    }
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
        // Not inherited by child processes, like SOCK_CLOEXEC on the POSIX side.
        const SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            continue;
        }
        if (use(s, *ai)) {
            result = AsInt(s);
        } else {
            closesocket(s);
        }
    }
    freeaddrinfo(found);
    return result;
}

}  // namespace

int ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs) {
    return FirstUsableSocket(host, port, 0, [&](SOCKET s, const addrinfo& ai) {
        if (!SetBlocking(s, false)) {
            return false;
        }
        bool ok = connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0;
        if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
            ok = FinishConnect(s, timeoutMs);
        }
        if (ok) {
            ok = SetBlocking(s, true);
            Tune(s);
        }
        return ok;
    });
}

int ListenTcp(const std::string& host, uint16_t port, uint16_t* boundPort) {
    const int result = FirstUsableSocket(host, port, AI_PASSIVE, [](SOCKET s, const addrinfo& ai) {
        // Not SO_REUSEADDR: on Windows it lets another program take over a port in use.
        BOOL exclusive = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof(exclusive));
        return bind(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0 && listen(s, 4) == 0;
    });
    if (result >= 0 && boundPort != nullptr) {
        sockaddr_storage addr{};
        int len = sizeof(addr);
        getsockname(AsSocket(result), reinterpret_cast<sockaddr*>(&addr), &len);
        *boundPort = addr.ss_family == AF_INET6
                         ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                         : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    }
    return result;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
        const int n = send(AsSocket(fd), p, chunk, 0);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadExact(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
        const int n = recv(AsSocket(fd), p, chunk, 0);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WaitReadable(int fd, uint32_t timeoutMs) {
    WSAPOLLFD pfd{};
    pfd.fd = AsSocket(fd);
    pfd.events = POLLRDNORM;
    return WSAPoll(&pfd, 1, static_cast<INT>(timeoutMs)) == 1;
}

int Accept(int listenFd) {
    const SOCKET s = accept(AsSocket(listenFd), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        return -1;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return AsInt(s);
}

int AcceptUnlessStopped(int listenFd, int stopFd) {
    for (;;) {
        WSAPOLLFD fds[2] = {};
        fds[0].fd = AsSocket(listenFd);
        fds[0].events = POLLRDNORM;
        fds[1].fd = AsSocket(stopFd);
        fds[1].events = POLLRDNORM;
        if (WSAPoll(fds, 2, -1) < 0) {
            return -1;
        }
        if (fds[1].revents != 0) {
            return -1;
        }
        if ((fds[0].revents & POLLRDNORM) == 0) {
            continue;
        }
        const int fd = Accept(listenFd);
        if (fd >= 0) {
            return fd;
        }
    }
}

void ShutdownSocket(int fd) {
    if (fd >= 0) {
        shutdown(AsSocket(fd), SD_BOTH);
        // A recv() blocked in another thread stays blocked after shutdown() on Windows; cancelling
        // the socket's I/O makes it return with an error, as it does on Linux.
        CancelIoEx(reinterpret_cast<HANDLE>(AsSocket(fd)), nullptr);
    }
}

void CloseSocket(int fd) {
    if (fd >= 0) {
        closesocket(AsSocket(fd));
    }
}

void SetReceiveTimeout(int fd, uint32_t timeoutMs) {
    const DWORD ms = timeoutMs;
    setsockopt(AsSocket(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof(ms));
}

}  // namespace net
