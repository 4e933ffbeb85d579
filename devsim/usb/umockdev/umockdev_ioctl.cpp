// The usbdevfs ioctls libusb makes on the emulated device node: interface claims, halts and
// resets, and URBs submitted, reaped and discarded, their transfers answered by the Device.
#include "devsim/usb/umockdev/umockdev_usb.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "devsim/usb/umockdev/umockdev_node.h"

namespace devsim {

namespace {

// libusb busy-polls a regular file; a short pause on an empty reap keeps that cheap.
constexpr gulong kEmptyReapPauseUs = 1000;
// The answer to USBDEVFS_GET_CAPABILITIES. libusb decides from these flags how to cut a bulk
// transfer into URBs, so changing them changes the submissions that arrive here.
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// Sends the client its ioctl result, with error as the errno when result is -1. HandleIoctl calls
// it once on each of its paths.
void Complete(void* client, long result, int error) {
    umockdev_ioctl_client_complete(static_cast<UMockdevIoctlClient*>(client), result, error);
}

// Follows the pointer stored at offset in data to size bytes of the client's memory. The GError is
// dropped, so null is the only sign of failure, which the callers answer with EFAULT. A result
// that is not null is a reference the caller must unref.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, size, &error);
    if (error != nullptr) {
        g_error_free(error);
    }
    return resolved;
}

}  // namespace

// Signal handler for each ioctl on the node. Returning 1 tells umockdev the request is handled,
// which holds because HandleIoctl completes it on every path.
int UmockdevUsbDevice::OnIoctl(void*, void* client, void* node) {
    Node* n = static_cast<Node*>(node);
    n->owner->HandleIoctl(*n, client);
    return 1;
}

// Counts an open of the device node; the count belongs to the device, so it adds up over
// re-enumerations.
void UmockdevUsbDevice::OnConnected(void*, void*, void* node) {
    Node* n = static_cast<Node*>(node);
    std::lock_guard lock(n->owner->mu_);
    ++n->owner->opens_;
}

// Drops whatever a closed client left behind. Its URBs are released instead of finished, since
// nobody is left to reap them, and the device is told of each pending read that is given up.
// Without the cleanup the claim would keep later clients out with EBUSY.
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

// Answers queued bulk reads from the front until the device has nothing for the first one, so
// reads complete in the order they were submitted. Runs with mu_ held, when a client reaps; data
// that reaches the device in between waits there until then.
void UmockdevUsbDevice::PumpInLocked(Node& node) {
    while (!node.pendingIn.empty()) {
        const Urb urb = node.pendingIn.front();
        Device::InResult in = device_.TryBulkIn(urb.endpoint, urb.length);
        if (!in.done) {
            return;
        }
        // A short answer is normal: 64 bytes for a 512-byte URB copy 64 and report an actual
        // length of 64. The cap keeps a longer answer inside the client's buffer.
        const auto moved = static_cast<uint32_t>(std::min<std::size_t>(in.data.size(), urb.length));
        if (moved > 0) {
            std::memcpy(urb.buffer->data, in.data.data(), moved);
        }
        // urb is a copy, so it outlives the pop; its references pass to the done queue.
        node.pendingIn.pop_front();
        node.Finish(urb, in.status, moved);
    }
}

// Serves one ioctl from start to end. Reaping comes first, then the check for a device that is
// gone, then the short requests in the switch; USBDEVFS_SUBMITURB alone leaves the switch and goes
// on to the code below it. Submitting succeeds as soon as the URB is accepted, and the outcome of
// the transfer travels in the URB's status until it is reaped.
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
    // Only interface 0 exists. One client holds it at a time; a second gets EBUSY, while the
    // holder may claim again, which counts as another claim.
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
    // Handled ahead of the gone check so that URBs flushed by an unplug can still be reaped;
    // ENODEV follows only once the client's queue is empty.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        PumpInLocked(node);
        if (node.done[client].empty()) {
            // The lock is let go during the pause so that other clients, tests and an unplug can
            // get in, and the queue is pumped once more because data may have come meanwhile.
            // USBDEVFS_REAPURB takes this path too, so it answers EAGAIN where the kernel would
            // block.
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
        // The client gets back the address of its own usbdevfs_urb, by which it recognises the
        // transfer.
        if (slot == nullptr || !umockdev_ioctl_data_set_ptr(slot, 0, urb.urb)) {
            Complete(client, -1, EFAULT);
        } else {
            Complete(client, 0, 0);
        }
        if (slot != nullptr) {
            g_object_unref(slot);
        }
        // The URB has left the done queue, so this drops the last references the node held for it.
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
        // No kernel driver is ever bound, so there is nothing to disconnect: the request comes
        // down to a claim, and of its fields only the interface number is read.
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
            // With re-enumeration on, the reset makes this node vanish and the client gets ENODEV,
            // the sign that it must find the device again. The removal and the new plug run on
            // their own thread because Plug locks mu_, which is held here. The thread is kept in
            // replugs_ for the destructor to join.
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
            // Here the argument is itself the URB's address in the client, not a pointer to a
            // value, so its bytes are compared with client_addr without resolving them.
            unsigned long address = 0;
            std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof(address), arg->data_len));
            for (auto it = node.pendingIn.begin(); it != node.pendingIn.end(); ++it) {
                if (it->client == client && it->urb->client_addr == address) {
                    const Urb urb = *it;
                    node.pendingIn.erase(it);
                    device_.NoteCancelled(urb.endpoint, urb.length);
                    // A discarded URB still has to be reaped, so it moves to the done queue with
                    // -ENOENT. One that is already done or unknown is not in pendingIn and gets
                    // EINVAL.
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

    // From here on, every path must either hand urb to a queue or release it, or its resolved
    // references leak.
    Urb urb;
    urb.client = client;
    urb.urb = Resolve(arg, 0, sizeof(usbdevfs_urb));
    if (urb.urb == nullptr) {
        Complete(client, -1, EFAULT);
        return;
    }
    const usbdevfs_urb* fields = urb.Fields();
    // Lengths from 0 to 65536 are accepted; 65537 and negative ones get EINVAL before any buffer
    // is resolved.
    if (fields->buffer_length < 0 || static_cast<uint32_t>(fields->buffer_length) > 64u * 1024u) {
        urb.Release();
        Complete(client, -1, EINVAL);
        return;
    }
    urb.endpoint = fields->endpoint;
    urb.length = static_cast<uint32_t>(fields->buffer_length);
    if (urb.length > 0) {
        // Resolves the pointer held in the URB's buffer field. An empty transfer skips this, as
        // its pointer need not be valid, and buffer stays null.
        urb.buffer = Resolve(urb.urb, offsetof(usbdevfs_urb, buffer), urb.length);
        if (urb.buffer == nullptr) {
            urb.Release();
            Complete(client, -1, EFAULT);
            return;
        }
    }
    const uint8_t* data = urb.buffer != nullptr ? urb.buffer->data : nullptr;
    // Bit 0x80 of the endpoint marks the direction to the host. Such a read is only queued:
    // PumpInLocked fills it when the client reaps. The notification wakes WaitForPendingIn.
    if (fields->type == USBDEVFS_URB_TYPE_BULK && (urb.endpoint & 0x80) != 0) {
        node.pendingIn.push_back(urb);
        inQueued_.notify_all();
        Complete(client, 0, 0);
        return;
    }
    if (fields->type == USBDEVFS_URB_TYPE_BULK) {
        // Bulk writes reach the device at once. Even when it refuses the data the submission
        // returns 0, and the refusal shows in the reaped status.
        const Device::OutResult out = device_.BulkOut(urb.endpoint, data, urb.length);
        node.Finish(urb, out.status, out.moved);
        Complete(client, 0, 0);
        return;
    }
    // A control URB's buffer starts with the 8-byte setup packet, so a shorter one cannot be
    // decoded and is rejected below.
    if (fields->type == USBDEVFS_URB_TYPE_CONTROL && urb.length >= 8) {
        SetupRequest setup;
        setup.bmRequestType = data[0];
        setup.bRequest = data[1];
        // USB sends 16-bit fields low byte first: 0x34 then 0x12 gives 0x1234.
        setup.wValue = static_cast<uint16_t>(data[2] | data[3] << 8);
        setup.wIndex = static_cast<uint16_t>(data[4] | data[5] << 8);
        setup.wLength = static_cast<uint16_t>(data[6] | data[7] << 8);
        // The data stage gets the smaller of what the setup asks for and what the buffer holds
        // behind the packet: wLength 255 in a 72-byte URB leaves room for 64. The cap keeps both
        // copies within the buffer.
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
                // The actual length leaves out the 8 setup bytes, as usbdevfs counts only the data
                // stage; a failed request reports 0.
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
    // Other URB types and short control URBs were not queued, so their references are dropped
    // here.
    urb.Release();
    Complete(client, -1, EINVAL);
}

}  // namespace devsim
