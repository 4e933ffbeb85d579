#pragma once
// Exports the emulated device over USB/IP (the Linux kernel's "USB/IP protocol"): device list,
// import, then URBs: control on endpoint 0, bulk OUT on 3, bulk IN on 1. An IN URB waits until
// the device has bytes due; CMD_UNLINK cancels it. One imported connection at a time: as usbipd
// does with a device in use, a second import is refused (busy) and the first one kept. Several
// devices share one socket through AddPeer, each with its own bus id, import and state.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device/device.h"
#include "devsim/usb/usb_function.h"
#include "usbhost/usbip_wire.h"

namespace devsim {

class UsbipServer {
  public:
    UsbipServer(Device& device, std::string host = "127.0.0.1", uint16_t port = 3240,
                std::string busid = "1-1", UsbIdentity identity = {});
    ~UsbipServer();
    UsbipServer(const UsbipServer&) = delete;
    UsbipServer& operator=(const UsbipServer&) = delete;

    // Lists and imports `peer`'s device through this server's socket as well; `peer` is never
    // started on its own, this server's Start and Stop run it. Before Start; the peer outlives
    // this server.
    void AddPeer(UsbipServer& peer);
    // False when the address cannot be listened on (or the server already runs).
    bool Start();
    uint16_t Port() const;
    // Drops the imported connection, refuses imports and lists no device until Attach.
    void Detach();
    void Attach();
    bool Attached() const;
    // An import is active.
    bool Connected() const;
    // Waits up to timeoutMs until an IN transfer of the active import waits for the device's
    // data; true when one does.
    bool WaitForPendingIn(uint32_t timeoutMs);
    // Closes every connection and joins every thread; the server can be started again. One
    // server per device: the server takes the device's wake-up hook.
    void Stop();

  private:
    struct PendingIn {
        uint32_t seqnum;
        uint8_t endpoint;
        uint32_t length;
    };
    struct Connection {
        int fd = -1;
        std::mutex writeMu;  // one message at a time on the stream
        std::deque<PendingIn> pendingIn;
    };
    struct Session {
        std::thread thread;
        int fd = -1;  // -1 once the session closed it
        bool finished = false;
    };

    void StartExport();
    void StopExport();
    void AcceptLoop();
    void RunSession(Session* session, int fd);
    // The import of `busid` on a session's socket, and its URBs until the connection ends.
    void ServeImport(int fd, const std::string& busid);
    // The bus id's server among this one and its peers; this one when none has it (it refuses).
    UsbipServer& Owner(const std::string& busid);
    void ServeUrbs(const std::shared_ptr<Connection>& conn);
    void CompleteLoop();
    bool ReplyDevlist(int fd);
    usbip::DeviceInfo ExportedDevice() const;
    bool HandleSubmit(const std::shared_ptr<Connection>& conn, const uint8_t* header);
    bool HandleUnlink(const std::shared_ptr<Connection>& conn, const uint8_t* header);
    bool SendRetSubmit(Connection& conn, uint32_t seqnum, int32_t status, uint32_t actual,
                       const std::vector<uint8_t>& inData);
    // The caller holds conn.writeMu.
    static bool WriteRetSubmit(Connection& conn, uint32_t seqnum, int32_t status,
                               const std::vector<uint8_t>& inData, uint32_t actual);
    void ReapSessions(bool all);

    Device& device_;
    UsbFunction function_;
    const std::string host_;
    const uint16_t requestedPort_;
    const std::string busid_;
    std::vector<UsbipServer*> peers_;

    std::atomic<uint16_t> port_{0};
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // the accept loop's stop signal
    std::thread acceptThread_;
    std::thread completeThread_;

    // The lock and the completer's wake-up live apart from the server, because the device may
    // still be calling its wake-up while the server goes away.
    struct Signal {
        std::mutex mu;  // guards the server's state below; taken before the device's lock
        std::condition_variable cv;
        bool dirty = false;  // something changed that the completer should look at
    };
    const std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
    bool running_ = false;
    bool stopping_ = false;
    bool attached_ = true;
    std::shared_ptr<Connection> active_;

    std::mutex sessionsMu_;
    std::list<Session> sessions_;
};

}  // namespace devsim
