#pragma once
// Small blocking TCP helpers shared by the usbip backend and the emulator's server; one source
// per system (net_posix.cpp, net_win32.cpp).

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

// A connected socket, or -1. Gives up after timeoutMs.
int ConnectTcp(const std::string& host, uint16_t port, uint32_t timeoutMs);
// A listening socket on host:port (port 0 picks a free one, reported in boundPort), or -1.
int ListenTcp(const std::string& host, uint16_t port, uint16_t* boundPort);
// Sends everything, or returns false (peer gone, socket shut down).
bool WriteAll(int fd, const void* data, std::size_t size);
// Receives exactly `size` bytes, or returns false (peer gone, socket shut down).
bool ReadExact(int fd, void* data, std::size_t size);
// True when the socket has data (or a connection to accept) within timeoutMs.
bool WaitReadable(int fd, uint32_t timeoutMs);
// The next connection on a listening socket, or -1.
int Accept(int listenFd);
// Waits for the next connection on `listenFd`; -1 once `stopFd` becomes readable (or the
// listening socket fails). Failed accepts of single connections are skipped.
int AcceptUnlessStopped(int listenFd, int stopFd);
// Wakes any thread blocked on the socket; the owner still closes it.
void ShutdownSocket(int fd);
void CloseSocket(int fd);
// True when the peer has closed its end (or the socket failed), without reading from it.
bool PeerGone(int fd);
// Bounds blocking receives on the socket (0 = no bound).
void SetReceiveTimeout(int fd, uint32_t timeoutMs);

}  // namespace net
