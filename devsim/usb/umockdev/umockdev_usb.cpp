// The fake bus and the emulated device's life on it: the sysfs record and descriptors, plug,
// unplug and re-enumeration, and what tests observe of it.
#include "devsim/usb/umockdev/umockdev_usb.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "devsim/usb/umockdev/umockdev_node.h"

namespace devsim {

namespace {

// The sysfs paths in Plug and SysPath spell this number out as "usb1", so it cannot be changed
// here alone.
constexpr uint8_t kBus = 1;

// Two upper-case digits a byte without separators, as umockdev records expect: 0x12, 0x01 becomes
// "1201". The third char of the buffer is for the terminating zero.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof(two), "%02X", b);
        out += two;
    }
    return out;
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
        // The byte is written before the read, which would otherwise block on an empty pipe.
        if (write(fds[1], &byte, 1) == 1 && read(fds[0], &in, 1) == 1) {
            (void)isatty(fds[0]);
        }
        close(fds[0]);
        close(fds[1]);
    }
    // Non-blocking, because recvmsg below takes the only byte sent and the recv after it finds
    // nothing; on a blocking socket it would wait forever.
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

// The calls are bound before the testbed exists, so before any thread can serve clients through
// it.
UmockdevBus::UmockdevBus() {
    BindPreloadedCalls();
    testbed_ = umockdev_testbed_new();
}

UmockdevBus::~UmockdevBus() {
    if (testbed_ != nullptr) {
        g_object_unref(testbed_);
    }
}

// Each enumeration takes the next address, so a replugged device shows up under a new device node,
// as on a real bus. The lock is needed because Plug may run on a replug thread.
uint8_t UmockdevBus::NextAddress() {
    std::lock_guard lock(mu_);
    return ++lastAddress_;
}

// Only stores what it is given; the host sees the device once Plug is called.
UmockdevUsbDevice::UmockdevUsbDevice(UmockdevBus& bus, Device& device, std::string port,
                                     UsbIdentity identity, std::vector<uint8_t> configuration)
    : bus_(bus),
      device_(device),
      function_(device, std::move(identity)),
      port_(std::move(port)),
      configuration_(std::move(configuration)) {}

// Replug threads are joined first, since one of them may still be adding a node. The lists are
// swapped out under mu_ but handled outside it: a thread being joined needs mu_ in Plug, and
// holding it here would deadlock.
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
        // The handler is detached from the testbed and its signals are disconnected before the
        // node goes away, because the callbacks carry the raw node pointer.
        if (node->attached) {
            umockdev_testbed_detach_ioctl(bus_.Testbed(), node->devnode.c_str(), nullptr);
        }
        if (node->handler != nullptr) {
            g_signal_handlers_disconnect_by_data(node->handler, node.get());
            g_object_unref(node->handler);
        }
        // Queued and finished URBs that were not reaped still hold references, and the node has no
        // destructor to drop them.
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

// Lets a test wait until the host has a bulk read queued. Returns true at once when one is queued
// already and false when the time runs out first. Nodes that are gone do not count, since
// GoneLocked empties their queues.
bool UmockdevUsbDevice::WaitForPendingIn(uint32_t timeoutMs) {
    std::unique_lock lock(mu_);
    return inQueued_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(nodes_.begin(), nodes_.end(),
                           [](const auto& node) { return !node->pendingIn.empty(); });
    });
}

// Writes the device in umockdev's record format: P is the sysfs path, N the device node with its
// contents, E a udev property, A a text attribute and H a binary one in hex. The doubled
// backslashes put a literal \n into the record, which umockdev turns into the attribute's newline.
// The descriptors appear twice at two digits a byte, so each configuration byte uses four of the
// 1024 characters.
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

// Adds a new enumeration; when the device is already plugged it changes nothing and returns true.
// The node is set up and listed under mu_, but the umockdev calls run without it, as the signal
// handlers lock mu_ themselves. The raw node pointer stays good because nodes leave the list only
// in the destructor.
bool UmockdevUsbDevice::Plug(std::string* error) {
    // Takes over the GError and frees it, whether or not the caller asked for the text.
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
        // Only the newest node can be live, so looking at the last one is enough.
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
        // The failed node stays listed but counts as gone, so Plugged reports false and the next
        // Plug starts a fresh one.
        node->gone = true;
        return fail(e, "attach ioctl handler");
    }
    {
        std::lock_guard lock(mu_);
        // Set as soon as the attach succeeds, so that the destructor detaches the handler even if
        // adding the device fails below.
        node->attached = true;
    }
    if (!umockdev_testbed_add_from_string(bus_.Testbed(), record.c_str(), &e)) {
        std::lock_guard lock(mu_);
        node->gone = true;
        return fail(e, "add device");
    }
    return true;
}

// Marks the live node as gone and hands back its path for Announce; false when nothing is plugged.
// The caller holds mu_ and must release it before announcing. The node is kept because clients may
// still have it open: they reap what is left and then get ENODEV.
bool UmockdevUsbDevice::GoneLocked(std::string& syspath) {
    if (nodes_.empty() || nodes_.back()->gone) {
        return false;
    }
    Node& node = *nodes_.back();
    node.gone = true;
    for (const Urb& urb : node.pendingIn) {
        // Pending reads end with -ESHUTDOWN, the status Linux gives URBs of a device that was
        // removed. They move to the done queue with their references, so clearing pendingIn
        // releases nothing.
        node.Finish(urb, -ESHUTDOWN, 0);
    }
    node.pendingIn.clear();
    syspath = node.syspath;
    return true;
}

// The remove event is sent first, while the sysfs entry it names still exists.
void UmockdevUsbDevice::Announce(const std::string& syspath) {
    umockdev_testbed_uevent(bus_.Testbed(), syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bus_.Testbed(), syspath.c_str());
}

// A second call finds the node already gone and sends no second remove event.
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

// Takes effect at the next USBDEVFS_RESET; a replug already under way goes on.
void UmockdevUsbDevice::SetResetReenumerates(bool on) {
    std::lock_guard lock(mu_);
    resetReenumerates_ = on;
}

int UmockdevUsbDevice::Opens() const {
    std::lock_guard lock(mu_);
    return opens_;
}

// Counts granted claims over all enumerations, including repeated ones by the client that already
// holds the interface.
int UmockdevUsbDevice::Claims() const {
    std::lock_guard lock(mu_);
    return claims_;
}

}  // namespace devsim
