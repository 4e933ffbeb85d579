#include "devsim/usb/umockdev/umockdev_usb.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

namespace devsim {

namespace {

constexpr uint8_t kBus = 1;
// libusb busy-polls a regular file; a short pause on an empty reap keeps that cheap.
constexpr gulong kEmptyReapPauseUs = 1000;
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof(two), "%02X", b);
        out += two;
    }
    return out;
}

void Complete(void* client, long result, int error) {
    umockdev_ioctl_client_complete(static_cast<UMockdevIoctlClient*>(client), result, error);
}

UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, size, &error);
    if (error != nullptr) {
        g_error_free(error);
    }
    return resolved;
}

// The preload library looks each libc call up with dlsym the first time it is made, under the
// dynamic loader's lock. A thread making its first read() while the main thread unloads a library
// (which holds that lock and joins the thread) deadlocks both, so the common calls are looked up
// here, on the thread that creates the testbed.
void BindPreloadedCalls() {
    int fds[2];
    if (pipe(fds) == 0) {
        const char byte = 0;
        char in = 0;
        int pending = 0;
        ioctl(fds[0], FIONREAD, &pending);
        if (write(fds[1], &byte, 1) == 1 && read(fds[0], &in, 1) == 1) {
            (void)isatty(fds[0]);
        }
        close(fds[0]);
        close(fds[1]);
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
        char byte = 0;
        if (send(fds[0], &byte, 1, 0) == 1) {
            iovec io{&byte, 1};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            (void)recvmsg(fds[1], &message, 0);
            (void)recv(fds[1], &byte, 1, 0);
        }
        close(fds[0]);
        close(fds[1]);
    }
}

}  // namespace

UmockdevBus::UmockdevBus() {
    BindPreloadedCalls();
    testbed_ = umockdev_testbed_new();
}

UmockdevBus::~UmockdevBus() {
    if (testbed_ != nullptr) {
        g_object_unref(testbed_);
    }
}

uint8_t UmockdevBus::NextAddress() {
    std::lock_guard lock(mu_);
    return ++lastAddress_;
}

struct UmockdevUsbDevice::Urb {
    void* client = nullptr;
    UMockdevIoctlData* urb = nullptr;     // the client's usbdevfs_urb, resolved
    UMockdevIoctlData* buffer = nullptr;  // its data buffer, resolved; null when empty
    uint8_t endpoint = 0;
    uint32_t length = 0;

    usbdevfs_urb* Fields() const { return reinterpret_cast<usbdevfs_urb*>(urb->data); }
    void Finish(int32_t status, uint32_t actual) const {
        Fields()->status = status;
        Fields()->actual_length = static_cast<int>(actual);
    }
    void Release() const {
        if (buffer != nullptr) {
            g_object_unref(buffer);
        }
        g_object_unref(urb);
    }
};

struct UmockdevUsbDevice::Node {
    UmockdevUsbDevice* owner = nullptr;
    uint8_t address = 0;
    std::string devnode;
    std::string syspath;
    UMockdevIoctlBase* handler = nullptr;
    bool attached = false;
    bool gone = false;
    void* claimOwner = nullptr;  // the client holding interface 0
    std::deque<Urb> pendingIn;
    std::map<void*, std::deque<Urb>> done;  // per client, in completion order

    void Finish(const Urb& urb, int32_t status, uint32_t actual) {
        urb.Finish(status, actual);
        done[urb.client].push_back(urb);
    }
};

UmockdevUsbDevice::UmockdevUsbDevice(UmockdevBus& bus, Device& device, std::string port,
                                     UsbIdentity identity, std::vector<uint8_t> configuration)
    : bus_(bus),
      device_(device),
      function_(device, std::move(identity)),
      port_(std::move(port)),
      configuration_(std::move(configuration)) {}

UmockdevUsbDevice::~UmockdevUsbDevice() {
    std::list<std::thread> replugs;
    {
        std::lock_guard lock(mu_);
        replugs.swap(replugs_);
    }
    for (std::thread& t : replugs) {
        t.join();
    }
    std::list<std::unique_ptr<Node>> nodes;
    {
        std::lock_guard lock(mu_);
        nodes.swap(nodes_);
    }
    for (auto& node : nodes) {
        if (node->attached) {
            umockdev_testbed_detach_ioctl(bus_.Testbed(), node->devnode.c_str(), nullptr);
        }
        if (node->handler != nullptr) {
            g_signal_handlers_disconnect_by_data(node->handler, node.get());
            g_object_unref(node->handler);
        }
        for (const Urb& urb : node->pendingIn) {
            urb.Release();
        }
        for (const auto& [client, urbs] : node->done) {
            for (const Urb& urb : urbs) {
                urb.Release();
            }
        }
    }
}

bool UmockdevUsbDevice::WaitForPendingIn(uint32_t timeoutMs) {
    std::unique_lock lock(mu_);
    return inQueued_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(nodes_.begin(), nodes_.end(),
                           [](const auto& node) { return !node->pendingIn.empty(); });
    });
}

std::string UmockdevUsbDevice::RecordLocked(const Node& node) const {
    std::vector<uint8_t> descriptors = DeviceDescriptor(function_.Identity());
    descriptors.insert(descriptors.end(), configuration_.begin(), configuration_.end());
    const UsbIdentity& id = function_.Identity();
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "P: /devices/pci0000:00/0000:00:14.0/usb%u/%s\n"
                  "N: bus/usb/%03u/%03u=%s\n"
                  "E: DEVNAME=/dev/bus/usb/%03u/%03u\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: BUSNUM=%03u\n"
                  "E: DEVNUM=%03u\n"
                  "E: PRODUCT=%x/%x/%x\n"
                  "A: busnum=%u\\n\n"
                  "A: devnum=%u\\n\n"
                  "A: speed=12\\n\n"
                  "A: bConfigurationValue=%u\\n\n"
                  "A: idVendor=%04x\\n\n"
                  "A: idProduct=%04x\\n\n"
                  "A: dev=189:%u\\n\n"
                  "H: descriptors=%s\n",
                  kBus, port_.c_str(), kBus, node.address, Hex(descriptors).c_str(), kBus,
                  node.address, kBus, node.address, id.vendorId, id.productId, id.bcdDevice, kBus,
                  node.address, kConfigurationValue, id.vendorId, id.productId,
                  (kBus - 1) * 128u + node.address - 1, Hex(descriptors).c_str());
    return text;
}

bool UmockdevUsbDevice::Plug(std::string* error) {
    const auto fail = [&](GError* e, const char* what) {
        if (error != nullptr) {
            *error = std::string(what) + (e != nullptr ? std::string(": ") + e->message : "");
        }
        if (e != nullptr) {
            g_error_free(e);
        }
        return false;
    };
    if (!bus_.Ok()) {
        return fail(nullptr, "no umockdev testbed");
    }
    Node* node;
    std::string record;
    {
        std::lock_guard lock(mu_);
        if (!nodes_.empty() && !nodes_.back()->gone) {
            return true;
        }
        auto fresh = std::make_unique<Node>();
        fresh->owner = this;
        fresh->address = bus_.NextAddress();
        char path[64];
        std::snprintf(path, sizeof(path), "/dev/bus/usb/%03u/%03u", kBus, fresh->address);
        fresh->devnode = path;
        fresh->syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + port_;
        fresh->handler = umockdev_ioctl_base_new();
        node = fresh.get();
        record = RecordLocked(*node);
        nodes_.push_back(std::move(fresh));
    }
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(&UmockdevUsbDevice::OnIoctl), node);
    g_signal_connect(node->handler, "client-vanished", G_CALLBACK(&UmockdevUsbDevice::OnVanished),
                     node);
    g_signal_connect(node->handler, "client-connected", G_CALLBACK(&UmockdevUsbDevice::OnConnected),
                     node);
    // The handler is in place before the device is announced, so a host that opens it at once
    // is answered.
    GError* e = nullptr;
    if (!umockdev_testbed_attach_ioctl(bus_.Testbed(), node->devnode.c_str(), node->handler, &e)) {
        std::lock_guard lock(mu_);
        node->gone = true;
        return fail(e, "attach ioctl handler");
    }
    {
        std::lock_guard lock(mu_);
        node->attached = true;
    }
    if (!umockdev_testbed_add_from_string(bus_.Testbed(), record.c_str(), &e)) {
        std::lock_guard lock(mu_);
        node->gone = true;
        return fail(e, "add device");
    }
    return true;
}

bool UmockdevUsbDevice::GoneLocked(std::string& syspath) {
    if (nodes_.empty() || nodes_.back()->gone) {
        return false;
    }
    Node& node = *nodes_.back();
    node.gone = true;
    for (const Urb& urb : node.pendingIn) {
        node.Finish(urb, -ESHUTDOWN, 0);
    }
    node.pendingIn.clear();
    syspath = node.syspath;
    return true;
}

void UmockdevUsbDevice::Announce(const std::string& syspath) {
    umockdev_testbed_uevent(bus_.Testbed(), syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bus_.Testbed(), syspath.c_str());
}

void UmockdevUsbDevice::Unplug() {
    std::string syspath;
    {
        std::lock_guard lock(mu_);
        if (!GoneLocked(syspath)) {
            return;
        }
    }
    Announce(syspath);
}

void UmockdevUsbDevice::SetResetReenumerates(bool on) {
    std::lock_guard lock(mu_);
    resetReenumerates_ = on;
}

bool UmockdevUsbDevice::Plugged() const {
    std::lock_guard lock(mu_);
    return !nodes_.empty() && !nodes_.back()->gone;
}

int UmockdevUsbDevice::Opens() const {
    std::lock_guard lock(mu_);
    return opens_;
}

int UmockdevUsbDevice::Claims() const {
    std::lock_guard lock(mu_);
    return claims_;
}

std::string UmockdevUsbDevice::SysPath() const {
    return "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + port_;
}

int UmockdevUsbDevice::OnIoctl(void*, void* client, void* node) {
    Node* n = static_cast<Node*>(node);
    n->owner->HandleIoctl(*n, client);
    return 1;
}

void UmockdevUsbDevice::OnConnected(void*, void*, void* node) {
    Node* n = static_cast<Node*>(node);
    std::lock_guard lock(n->owner->mu_);
    ++n->owner->opens_;
}

void UmockdevUsbDevice::OnVanished(void*, void* client, void* node) {
    Node* n = static_cast<Node*>(node);
    UmockdevUsbDevice& self = *n->owner;
    std::lock_guard lock(self.mu_);
    for (auto it = n->pendingIn.begin(); it != n->pendingIn.end();) {
        if (it->client == client) {
            self.device_.NoteCancelled(it->endpoint, it->length);
            it->Release();
            it = n->pendingIn.erase(it);
        } else {
            ++it;
        }
    }
    const auto done = n->done.find(client);
    if (done != n->done.end()) {
        for (const Urb& urb : done->second) {
            urb.Release();
        }
        n->done.erase(done);
    }
    if (n->claimOwner == client) {
        n->claimOwner = nullptr;
    }
}

void UmockdevUsbDevice::PumpInLocked(Node& node) {
    while (!node.pendingIn.empty()) {
        const Urb urb = node.pendingIn.front();
        Device::InResult in = device_.TryBulkIn(urb.endpoint, urb.length);
        if (!in.done) {
            return;
        }
        const auto moved = static_cast<uint32_t>(std::min<std::size_t>(in.data.size(), urb.length));
        if (moved > 0) {
            std::memcpy(urb.buffer->data, in.data.data(), moved);
        }
        node.pendingIn.pop_front();
        node.Finish(urb, in.status, moved);
    }
}

void UmockdevUsbDevice::HandleIoctl(Node& node, void* client) {
    auto* c = static_cast<UMockdevIoctlClient*>(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);
    const gulong request = umockdev_ioctl_client_get_request(c);
    // The value behind a pointer argument, e.g. an interface or endpoint number.
    const auto readU32 = [&](uint32_t& value) {
        UMockdevIoctlData* d = Resolve(arg, 0, sizeof(uint32_t));
        if (d == nullptr) {
            return false;
        }
        std::memcpy(&value, d->data, sizeof(value));
        g_object_unref(d);
        return true;
    };
    const auto claim = [&](uint32_t interface) {
        if (interface != 0) {
            Complete(client, -1, EINVAL);
        } else if (node.claimOwner != nullptr && node.claimOwner != client) {
            Complete(client, -1, EBUSY);
        } else {
            node.claimOwner = client;
            ++claims_;
            Complete(client, 0, 0);
        }
    };

    std::unique_lock lock(mu_);
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        PumpInLocked(node);
        if (node.done[client].empty()) {
            lock.unlock();
            g_usleep(kEmptyReapPauseUs);
            lock.lock();
            PumpInLocked(node);
        }
        auto& done = node.done[client];
        if (done.empty()) {
            Complete(client, -1, node.gone ? ENODEV : EAGAIN);
            return;
        }
        const Urb urb = done.front();
        done.pop_front();
        UMockdevIoctlData* slot = Resolve(arg, 0, sizeof(void*));
        if (slot == nullptr || !umockdev_ioctl_data_set_ptr(slot, 0, urb.urb)) {
            Complete(client, -1, EFAULT);
        } else {
            Complete(client, 0, 0);
        }
        if (slot != nullptr) {
            g_object_unref(slot);
        }
        urb.Release();
        return;
    }
    if (node.gone) {
        Complete(client, -1, ENODEV);
        return;
    }
    uint32_t value = 0;
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* d = Resolve(arg, 0, sizeof(uint32_t));
            if (d == nullptr) {
                Complete(client, -1, EFAULT);
                return;
            }
            std::memcpy(d->data, &kCapabilities, sizeof(kCapabilities));
            Complete(client, 0, 0);
            g_object_unref(d);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE:
            if (!readU32(value)) {
                Complete(client, -1, EFAULT);
                return;
            }
            claim(value);
            return;
        case USBDEVFS_DISCONNECT_CLAIM: {
            UMockdevIoctlData* d = Resolve(arg, 0, sizeof(usbdevfs_disconnect_claim));
            if (d == nullptr) {
                Complete(client, -1, EFAULT);
                return;
            }
            const uint32_t interface =
                reinterpret_cast<const usbdevfs_disconnect_claim*>(d->data)->interface;
            g_object_unref(d);
            claim(interface);
            return;
        }
        case USBDEVFS_RELEASEINTERFACE:
            if (!readU32(value)) {
                Complete(client, -1, EFAULT);
            } else if (value != 0 || node.claimOwner != client) {
                Complete(client, -1, EINVAL);
            } else {
                node.claimOwner = nullptr;
                Complete(client, 0, 0);
            }
            return;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            // No kernel driver is bound to the emulated interface.
            Complete(client, -1, ENODATA);
            return;
        case USBDEVFS_CLEAR_HALT:
            if (!readU32(value)) {
                Complete(client, -1, EFAULT);
            } else if (!device_.ClearHalt(static_cast<uint8_t>(value))) {
                Complete(client, -1, EINVAL);
            } else {
                Complete(client, 0, 0);
            }
            return;
        case USBDEVFS_RESET: {
            device_.PortReset();
            std::string syspath;
            if (resetReenumerates_ && GoneLocked(syspath)) {
                Complete(client, -1, ENODEV);
                replugs_.emplace_back([this, syspath] {
                    Announce(syspath);
                    Plug();
                });
                return;
            }
            Complete(client, 0, 0);
            return;
        }
        case USBDEVFS_DISCARDURB: {
            unsigned long address = 0;
            std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof(address), arg->data_len));
            for (auto it = node.pendingIn.begin(); it != node.pendingIn.end(); ++it) {
                if (it->client == client && it->urb->client_addr == address) {
                    const Urb urb = *it;
                    node.pendingIn.erase(it);
                    device_.NoteCancelled(urb.endpoint, urb.length);
                    node.Finish(urb, -ENOENT, 0);
                    Complete(client, 0, 0);
                    return;
                }
            }
            Complete(client, -1, EINVAL);
            return;
        }
        case USBDEVFS_SUBMITURB:
            break;
        default:
            Complete(client, -1, ENOTTY);
            return;
    }

    Urb urb;
    urb.client = client;
    urb.urb = Resolve(arg, 0, sizeof(usbdevfs_urb));
    if (urb.urb == nullptr) {
        Complete(client, -1, EFAULT);
        return;
    }
    const usbdevfs_urb* fields = urb.Fields();
    if (fields->buffer_length < 0 || static_cast<uint32_t>(fields->buffer_length) > 64u * 1024u) {
        urb.Release();
        Complete(client, -1, EINVAL);
        return;
    }
    urb.endpoint = fields->endpoint;
    urb.length = static_cast<uint32_t>(fields->buffer_length);
    if (urb.length > 0) {
        urb.buffer = Resolve(urb.urb, offsetof(usbdevfs_urb, buffer), urb.length);
        if (urb.buffer == nullptr) {
            urb.Release();
            Complete(client, -1, EFAULT);
            return;
        }
    }
    const uint8_t* data = urb.buffer != nullptr ? urb.buffer->data : nullptr;
    if (fields->type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & 0x80) != 0) {
        node.pendingIn.push_back(urb);
        inQueued_.notify_all();
        Complete(client, 0, 0);
        return;
    }
    if (fields->type == USBDEVFS_URB_TYPE_BULK) {
        const Device::OutResult out = device_.BulkOut(urb.endpoint, data, urb.length);
        node.Finish(urb, out.status, out.moved);
        Complete(client, 0, 0);
        return;
    }
    if (fields->type == USBDEVFS_URB_TYPE_CONTROL && urb.length >= 8) {
        SetupRequest setup;
        setup.bmRequestType = data[0];
        setup.bRequest = data[1];
        setup.wValue = static_cast<uint16_t>(data[2] | data[3] << 8);
        setup.wIndex = static_cast<uint16_t>(data[4] | data[5] << 8);
        setup.wLength = static_cast<uint16_t>(data[6] | data[7] << 8);
        const uint32_t room = std::min<uint32_t>(setup.wLength, urb.length - 8);
        const bool in = (setup.bmRequestType & 0x80) != 0;
        std::vector<uint8_t> outData;
        if (!in) {
            outData.assign(data + 8, data + 8 + room);
        }
        const ControlReply reply = function_.Control(setup, outData);
        uint32_t actual = 0;
        if (reply.status == kStatusOk) {
            if (in) {
                actual = std::min<uint32_t>(static_cast<uint32_t>(reply.data.size()), room);
                std::memcpy(urb.buffer->data + 8, reply.data.data(), actual);
            } else {
                actual = room;
            }
        }
        node.Finish(urb, reply.status, actual);
        Complete(client, 0, 0);
        return;
    }
    urb.Release();
    Complete(client, -1, EINVAL);
}

}  // namespace devsim
