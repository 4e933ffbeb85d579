/*
 * Serves an emulated device to USB/IP clients. An accept thread starts a session thread for each
 * socket; that thread reads one request and either sends the device list or runs the import on the
 * bus id's owner until the connection ends. Control and bulk OUT URBs are answered on the session
 * thread, while bulk IN URBs are queued on the connection for a completer thread. The signal's
 * mutex guards active_, the queues and the flags, and a connection's writeMu keeps messages whole.
 * When both are needed, writeMu comes second and the mutex is let go before the write.
 */
#include "devsim/usb/usbip_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "usbhost/net.h"
#include "usbhost/usbip_wire.h"

namespace devsim {

namespace {

// Far above any transfer the host makes (32-byte writes, 256-byte reads, descriptors); a larger
// one is a broken peer, and the connection is dropped rather than the memory handed out.
constexpr uint32_t kMaxTransfer = 64 * 1024;
// Written as the packet count of each RET_SUBMIT. HandleSubmit accepts this or 0 and ends the
// connection on another count, because nothing here reads per-packet descriptors.
constexpr uint32_t kNotIsochronous = 0xFFFFFFFF;

}  // namespace

UsbipServer::UsbipServer(Device& device, std::string host, uint16_t port, std::string busid,
                         UsbIdentity identity)
    : device_(device),
      function_(device, std::move(identity)),
      host_(std::move(host)),
      requestedPort_(port),
      busid_(std::move(busid)) {}

// Joins the threads of a running server, since destroying a joinable std::thread ends the process.
// On a peer or a server not started, Stop returns early.
UsbipServer::~UsbipServer() {
    Stop();
}

void UsbipServer::StartExport() {
    std::lock_guard lock(signal_->mu);
    running_ = true;
    // Cleared so that a stopped server can start again: CompleteLoop leaves as soon as it sees the
    // flag set.
    stopping_ = false;
    device_.SetWakeup([signal = signal_] {
        std::lock_guard lock(signal->mu);
        signal->dirty = true;
        signal->cv.notify_all();
    });
    completeThread_ = std::thread(&UsbipServer::CompleteLoop, this);
}

void UsbipServer::StopExport() {
    {
        std::lock_guard lock(signal_->mu);
        stopping_ = true;
        // Drops only this reference; the session thread holds its own and still owns the socket.
        active_.reset();
        signal_->cv.notify_all();
    }
    // Joined outside the lock, because the completer must take the mutex again to see stopping_.
    completeThread_.join();
    device_.SetWakeup(nullptr);
}

bool UsbipServer::Start() {
    std::unique_lock lock(signal_->mu);
    if (running_ || busid_.empty() || busid_.size() >= usbip::kBusIdSize) {
        return false;
    }
    for (const UsbipServer* peer : peers_) {
        if (peer->busid_.empty() || peer->busid_.size() >= usbip::kBusIdSize) {
            return false;
        }
    }
    uint16_t bound = 0;
    listenFd_ = net::ListenTcp(host_, requestedPort_, &bound);
    if (listenFd_ < 0) {
        return false;
    }
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
        // A failed Start leaves no descriptor open, so it can simply be tried again.
        net::CloseSocket(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = bound;
    // StartExport takes the same non-recursive mutex, so it has to be free by now.
    lock.unlock();
    StartExport();
    for (UsbipServer* peer : peers_) {
        peer->StartExport();
    }
    acceptThread_ = std::thread(&UsbipServer::AcceptLoop, this);
    return true;
}

// Zero until the first successful Start, and it keeps the last bound port after Stop. A peer's own
// value stays 0, since only the server that listens sets it.
uint16_t UsbipServer::Port() const {
    return port_;
}

void UsbipServer::Detach() {
    std::lock_guard lock(signal_->mu);
    attached_ = false;
    if (active_) {
        // Shut down but not closed: RunSession owns the descriptor and closes it once its blocked
        // read returns. Closing it here could let the number be reused under that read.
        net::ShutdownSocket(active_->fd);
        active_.reset();
    }
    signal_->dirty = true;
    signal_->cv.notify_all();
}

void UsbipServer::Attach() {
    std::lock_guard lock(signal_->mu);
    attached_ = true;
}

bool UsbipServer::Attached() const {
    std::lock_guard lock(signal_->mu);
    return attached_;
}

bool UsbipServer::Connected() const {
    std::lock_guard lock(signal_->mu);
    return active_ != nullptr;
}

void UsbipServer::Stop() {
    {
        std::lock_guard lock(signal_->mu);
        // A peer runs and stops with the server it was added to.
        if (!running_ || !acceptThread_.joinable()) {
            return;
        }
    }
    const char stop = 1;
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &stop, 1);
    // With the accept thread gone, no session can join the list after the loop below has shut the
    // sockets.
    acceptThread_.join();
    // Sockets first, without the server's lock: a send blocked on a peer that stopped reading
    // may hold that lock's neighbours, and shutting the socket is what frees it.
    {
        std::lock_guard lock(sessionsMu_);
        for (Session& s : sessions_) {
            net::ShutdownSocket(s.fd);
        }
    }
    StopExport();
    for (UsbipServer* peer : peers_) {
        peer->StopExport();
    }
    // A session that reaches ServeImport this late finds stopping_ set and is refused, so the
    // joins do not wait on a new import.
    ReapSessions(true);
    for (UsbipServer* peer : peers_) {
        std::lock_guard lock(peer->signal_->mu);
        peer->running_ = false;
    }
    net::CloseSocket(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    std::lock_guard lock(signal_->mu);
    running_ = false;
}

void UsbipServer::AcceptLoop() {
    for (;;) {
        const int fd = net::AcceptUnlessStopped(listenFd_, wakeFds_[0]);
        if (fd < 0) {
            return;
        }
        int one = 1;
        // WriteRetSubmit sends header and data as two small writes; Nagle's algorithm could hold
        // the second until the first is acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Joins ended sessions at each new connection, so their threads do not pile up while the
        // server runs.
        ReapSessions(false);
        std::lock_guard lock(sessionsMu_);
        // A list element keeps its address when others come and go, so the thread can hold a
        // pointer to it. The lock stays held until the thread member is assigned, and RunSession
        // needs it to set finished.
        Session& session = sessions_.emplace_back();
        session.fd = fd;
        session.thread = std::thread(&UsbipServer::RunSession, this, &session, fd);
    }
}

void UsbipServer::ReapSessions(bool all) {
    std::list<Session> done;
    {
        std::lock_guard lock(sessionsMu_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto next = std::next(it);
            if (all || it->finished) {
                // Splicing moves the node itself, so the session's pointer stays valid. The
                // successor was taken first because the iterator now walks the other list.
                done.splice(done.end(), sessions_, it);
            }
            it = next;
        }
    }
    for (Session& s : done) {
        // Joined without sessionsMu_, which RunSession takes as its last step; holding it here
        // would deadlock.
        s.thread.join();
    }
}

void UsbipServer::RunSession(Session* session, int fd) {
    uint8_t head[usbip::kOpHeaderSize];
    if (net::ReadExact(fd, head, sizeof(head))) {
        const usbip::OpHeader op = usbip::DecodeOpHeader(head);
        uint8_t busid[usbip::kBusIdSize];
        if (op.code == usbip::OP_REQ_DEVLIST) {
            ReplyDevlist(fd);
        } else if (op.code == usbip::OP_REQ_IMPORT && net::ReadExact(fd, busid, sizeof(busid))) {
            const std::string wanted = usbip::DecodeBusId(busid);
            Owner(wanted).ServeImport(fd, wanted);
        }
    }
    net::ShutdownSocket(fd);
    // Stop shuts sockets under this same lock, so it cannot hit a descriptor that was closed here
    // and reused elsewhere.
    std::lock_guard lock(sessionsMu_);
    net::CloseSocket(fd);
    session->fd = -1;
    session->finished = true;
}

void UsbipServer::ServeImport(int fd, const std::string& busid) {
    auto conn = std::make_shared<Connection>();
    conn->fd = fd;
    std::unique_lock lock(signal_->mu);
    uint32_t status =
        attached_ && !stopping_ && busid == busid_ ? usbip::kOpStatusOk : usbip::kOpStatusError;
    if (status == usbip::kOpStatusOk && active_) {
        if (net::PeerGone(active_->fd)) {
            // Its session has not read the end yet; the client is already back.
            net::ShutdownSocket(active_->fd);
        } else {
            status = usbip::kOpStatusDevBusy;
        }
    }
    const bool ok = status == usbip::kOpStatusOk;
    if (ok) {
        // Replaces a dead connection if there was one. Its session later sees that active_ is no
        // longer its own and leaves the new import alone.
        active_ = conn;
        signal_->dirty = true;
        signal_->cv.notify_all();
    }
    // Held across the reply so that no RET_SUBMIT can overtake it.
    std::unique_lock write(conn->writeMu);
    lock.unlock();
    uint8_t reply[usbip::kOpHeaderSize + usbip::kDeviceInfoSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REP_IMPORT, status}, reply);
    // A refusal is the bare header; device details follow only on success.
    std::size_t size = usbip::kOpHeaderSize;
    if (ok) {
        usbip::EncodeDeviceInfo(ExportedDevice(), reply + usbip::kOpHeaderSize);
        size += usbip::kDeviceInfoSize;
    }
    const bool sent = net::WriteAll(fd, reply, size);
    write.unlock();
    if (ok && sent) {
        ServeUrbs(conn);
    }
    if (ok) {
        lock.lock();
        if (active_ == conn) {
            active_.reset();
        }
        lock.unlock();
        // No one reaches the socket through `active_` any more; wait out a send that
        // started before, then the socket may close.
        std::lock_guard drained(conn->writeMu);
    }
}

void UsbipServer::ServeUrbs(const std::shared_ptr<Connection>& conn) {
    uint8_t header[usbip::kHeaderSize];
    while (net::ReadExact(conn->fd, header, sizeof(header))) {
        const uint32_t command = usbip::DecodeHeader(header).command;
        // Stays false for an unknown command, whose payload length is unknown, so the next header
        // could not be found in the stream.
        bool ok = false;
        if (command == usbip::USBIP_CMD_SUBMIT) {
            ok = HandleSubmit(conn, header);
        } else if (command == usbip::USBIP_CMD_UNLINK) {
            ok = HandleUnlink(conn, header);
        }
        if (!ok) {
            break;  // a protocol error or a lost peer ends the connection
        }
    }
    net::ShutdownSocket(conn->fd);
}

bool UsbipServer::HandleSubmit(const std::shared_ptr<Connection>& conn, const uint8_t* raw) {
    const usbip::Header h = usbip::DecodeHeader(raw);
    if ((h.numberOfPackets != 0 && h.numberOfPackets != kNotIsochronous) ||
        h.length > kMaxTransfer) {
        return false;
    }
    const bool in = h.direction == usbip::kDirIn;
    std::vector<uint8_t> out;
    // OUT data follows the header directly and is read even for an endpoint that will stall, or
    // its bytes would be taken for the next header.
    if (!in && h.length > 0) {
        out.resize(h.length);
        if (!net::ReadExact(conn->fd, out.data(), out.size())) {
            return false;
        }
    }
    switch (h.ep) {
        case 0: {
            const usbip::SetupPacket s = usbip::DecodeSetup(h.setup);
            ControlReply reply = function_.Control(
                {s.bmRequestType, s.bRequest, s.wValue, s.wIndex, s.wLength}, out);
            if (!in) {
                return SendRetSubmit(*conn, h.seqnum, reply.status,
                                     reply.status == kStatusOk ? h.length : 0, {});
            }
            // The client must not get more than it asked for: a 64-byte reply to a request of
            // length 8 is cut to 8 bytes and reports 8.
            if (reply.data.size() > h.length) {
                reply.data.resize(h.length);
            }
            return SendRetSubmit(*conn, h.seqnum, reply.status,
                                 static_cast<uint32_t>(reply.data.size()), reply.data);
        }
        // The header carries direction and endpoint number apart, so the mask strips the direction
        // bit: an address such as 0x81 becomes 1.
        case kEndpointOut & 0x0F:
            if (!in) {
                const Device::OutResult r = device_.BulkOut(kEndpointOut, out.data(), out.size());
                return SendRetSubmit(*conn, h.seqnum, r.status, r.moved, {});
            }
            break;
        case kEndpointIn & 0x0F:
            if (in) {
                std::lock_guard lock(signal_->mu);
                // After a Detach or a newer import the completer no longer looks at this
                // connection, so a URB queued here would wait forever.
                if (active_ != conn) {
                    return false;
                }
                conn->pendingIn.push_back(PendingIn{h.seqnum, kEndpointIn, h.length});
                signal_->dirty = true;
                signal_->cv.notify_all();
                return true;
            }
            break;
        default:
            break;
    }
    // Also reached when a bulk endpoint is used in the wrong direction, such as IN on 3. The URB
    // fails but the connection goes on.
    return SendRetSubmit(*conn, h.seqnum, kStatusStall, 0, {});  // no such endpoint
}

bool UsbipServer::HandleUnlink(const std::shared_ptr<Connection>& conn, const uint8_t* raw) {
    const usbip::Header h = usbip::DecodeHeader(raw);
    std::optional<PendingIn> cancelled;
    std::unique_lock lock(signal_->mu);
    for (auto it = conn->pendingIn.begin(); it != conn->pendingIn.end(); ++it) {
        if (it->seqnum == h.unlinkSeqnum) {
            cancelled = *it;
            conn->pendingIn.erase(it);
            break;
        }
    }
    // Taken before the server's lock is let go: a RET_SUBMIT the completer already chose to send
    // for this URB goes out first, as the protocol promises.
    std::unique_lock write(conn->writeMu);
    lock.unlock();
    usbip::Header reply;
    reply.command = usbip::USBIP_RET_UNLINK;
    reply.seqnum = h.seqnum;
    // If URB 7 is still queued and request 9 unlinks it, the reply has seqnum 9 and the cancelled
    // status, and no RET_SUBMIT follows for 7. If 7 is not queued, the status is OK.
    reply.status = cancelled ? kStatusCancelled : kStatusOk;
    uint8_t bytes[usbip::kHeaderSize];
    usbip::EncodeHeader(reply, bytes);
    const bool sent = net::WriteAll(conn->fd, bytes, sizeof(bytes));
    write.unlock();
    if (cancelled) {
        device_.NoteCancelled(cancelled->endpoint, cancelled->length);
    }
    return sent;
}

// Note that WriteRetSubmit takes the data before the count. The two differ for OUT transfers,
// which report the bytes moved but send none back.
bool UsbipServer::SendRetSubmit(Connection& conn, uint32_t seqnum, int32_t status, uint32_t actual,
                                const std::vector<uint8_t>& inData) {
    std::lock_guard write(conn.writeMu);
    return WriteRetSubmit(conn, seqnum, status, inData, actual);
}

bool UsbipServer::WriteRetSubmit(Connection& conn, uint32_t seqnum, int32_t status,
                                 const std::vector<uint8_t>& inData, uint32_t actual) {
    usbip::Header reply;
    reply.command = usbip::USBIP_RET_SUBMIT;
    reply.seqnum = seqnum;
    reply.status = status;
    reply.length = actual;
    reply.numberOfPackets = kNotIsochronous;
    uint8_t bytes[usbip::kHeaderSize];
    usbip::EncodeHeader(reply, bytes);
    return net::WriteAll(conn.fd, bytes, sizeof(bytes)) &&
           (inData.empty() || net::WriteAll(conn.fd, inData.data(), inData.size()));
}

bool UsbipServer::WaitForPendingIn(uint32_t timeoutMs) {
    std::unique_lock lock(signal_->mu);
    // Shares the condition variable with the completer, which is why notifications go to all
    // waiters and not to one.
    return signal_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return active_ && !active_->pendingIn.empty(); });
}

void UsbipServer::CompleteLoop() {
    std::unique_lock lock(signal_->mu);
    while (!stopping_) {
        signal_->dirty = false;
        std::optional<Device::Clock::time_point> wakeAt;
        // The copy keeps the connection alive while the mutex is released for the write, even if
        // active_ is reset or replaced meanwhile.
        const std::shared_ptr<Connection> conn = active_;
        if (conn && !conn->pendingIn.empty()) {
            const PendingIn urb = conn->pendingIn.front();
            Device::InResult r = device_.TryBulkIn(urb.endpoint, urb.length);
            if (r.done) {
                // Popped before the mutex is released, so an unlink arriving now finds nothing to
                // cancel and the URB is answered once.
                conn->pendingIn.pop_front();
                std::unique_lock write(conn->writeMu);
                lock.unlock();
                WriteRetSubmit(*conn, urb.seqnum, r.status, r.data,
                               static_cast<uint32_t>(r.data.size()));
                write.unlock();
                lock.lock();
                // The state may have changed while the mutex was free, so stopping_ and active_
                // are read afresh.
                continue;
            }
            wakeAt = r.nextDue;
        }
        if (signal_->dirty) {
            continue;
        }
        if (wakeAt) {
            signal_->cv.wait_until(lock, *wakeAt);
        } else {
            // No predicate is needed: a spurious wake-up only costs another pass, and the mutex is
            // held from the checks to the wait, so no notification is lost between them.
            signal_->cv.wait(lock);
        }
    }
}

}  // namespace devsim
