// The libusb backend itself against the emulated device behind umockdev, with hot-plug and with
// the polling thread: notifications, transfers and their failures, resets, and stopping.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/usb/umockdev/umockdev_usb.h"
#include "usbhost/libusb_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using usbhost::BackendDevice;
using usbhost::LibusbWatch;

// Elapsed time on the steady clock, so a change of the wall clock cannot upset a bound. The cast
// drops fractions: 299.9 ms counts as 299.
long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Records what the backend reports, from the backend's thread.
class Recorder final : public usbhost::Notifier {
  public:
    // One call of Attach or Detach. The device pointer serves only for comparing identities. It
    // owns nothing, so it must not be dereferenced once the device may be gone.
    struct Event {
        bool attach;
        const BackendDevice* device;
        std::thread::id thread;
    };

    // With `take` false each Attach is declined and m_current stays null, so WaitAttached would
    // run out its 10 s. Use WaitEvents with such a recorder.
    explicit Recorder(bool take = true) : m_take(take) {}

    // The event and the info are recorded whether or not the device is taken. The return value
    // tells the backend whether this user keeps it.
    bool Attach(const std::shared_ptr<BackendDevice>& device,
                const usbhost::DeviceInfo& info) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({true, device.get(), std::this_thread::get_id()});
        if (m_take) {
            m_current = device;
        }
        m_info = info;
        m_cv.notify_all();
        return m_take;
    }
    // Clears m_current only when it is the device that left, so the detach of an older device
    // cannot wipe out a newer one.
    void Detach(const std::shared_ptr<BackendDevice>& device) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({false, device.get(), std::this_thread::get_id()});
        if (m_current == device) {
            m_current.reset();
        }
        m_cv.notify_all();
    }

    void Refused(usbhost::Status why) override {
        std::lock_guard lock(m_mutex);
        m_refusals.push_back(why);
        m_cv.notify_all();
    }
    // Searches all refusals so far, which are never removed, so one that arrived before this call
    // counts as well.
    bool WaitRefused(usbhost::Status why) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_refusals.begin(), m_refusals.end(), why) != m_refusals.end();
        });
    }

    // The attached device, waiting up to 10 s for one.
    std::shared_ptr<BackendDevice> WaitAttached() {
        std::unique_lock lock(m_mutex);
        // The result of the wait can be ignored: after a time-out m_current is still null, and the
        // caller sees that as the failure.
        m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_current != nullptr; });
        return m_current;
    }
    // Looks at the present state and not at the history: it returns true at once when no device
    // was ever taken.
    bool WaitDetached() {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_current == nullptr; });
    }
    // Returns a copy made under the lock, so the test can look through it while the backend's
    // thread goes on recording.
    std::vector<Event> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    usbhost::DeviceInfo Info() {
        std::lock_guard lock(m_mutex);
        return m_info;
    }

    // Counts attaches and detaches together, declined offers included, over the recorder's whole
    // life.
    bool WaitEvents(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10),
                             [&] { return m_events.size() >= count; });
    }

  private:
    const bool m_take;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
    std::vector<usbhost::Status> m_refusals;
    // Shares ownership of the taken device from Attach until its Detach, so the object outlives
    // the callback that delivered it.
    std::shared_ptr<BackendDevice> m_current;
    usbhost::DeviceInfo m_info;
};

// Starts each test with an emulated device plugged in and taken by a running driver, once for each
// way of watching the bus. The recorder links the driver's thread to the test: callbacks store
// events there and the test waits on them.
class LibusbUmockdevTest : public testing::TestWithParam<LibusbWatch> {
  protected:
    // The device is plugged in before the driver exists, so these tests begin with one found at
    // start-up. A failed assertion here skips the test body but not TearDown.
    void SetUp() override {
        ASSERT_TRUE(m_bus.Ok());
        std::string error;
        ASSERT_TRUE(m_usb.Plug(&error)) << error;
        m_driver = usbhost::MakeLibusbDriver(std::nullopt, {}, m_recorder, GetParam());
        m_attached = m_recorder.WaitAttached();
        ASSERT_NE(m_attached, nullptr);
        // The hot-plug cases must not pass on the polling fallback.
        ASSERT_EQ(usbhost::LibusbUsesHotplug(*m_driver),
                  GetParam() == LibusbWatch::HotplugWhereAvailable);
    }
    // Some tests stop the driver themselves, so Stop has to accept a second call. The driver is
    // null when SetUp failed before making it.
    void TearDown() override {
        m_attached.reset();
        if (m_driver) {
            m_driver->Stop();
        }
    }

    // Reads up to 64 bytes from the IN pipe and drops the data, because the callers look only at
    // the status and at the count in `moved`. A limit of 0 means no time-out.
    usbhost::Status In(BackendDevice& device, uint32_t& moved, uint32_t timeoutMs) {
        uint8_t buffer[64];
        return device.Transfer(0x81, true, buffer, sizeof(buffer), &moved, nullptr, timeoutMs);
    }

    // The order of these members matters, as they are destroyed from the bottom up: the driver
    // goes before the recorder it reports to, and the emulated device goes before the bus it was
    // built on.
    devsim::UmockdevBus m_bus;
    devsim::Device m_device;
    devsim::UmockdevUsbDevice m_usb{m_bus, m_device};
    Recorder m_recorder;
    std::unique_ptr<usbhost::BackendDriver> m_driver;
    std::shared_ptr<BackendDevice> m_attached;
};

// Stop itself delivers the detach, on the same backend thread that reported the attach. m_attached
// keeps the object alive meanwhile, so comparing addresses is meaningful.
TEST_P(LibusbUmockdevTest, ReportsTheDeviceOnItsOwnThreadAndItsDetachOnStop) {
    const usbhost::DeviceInfo info = m_recorder.Info();
    EXPECT_EQ(info.vendorId, 0x1209);
    EXPECT_EQ(info.productId, 0x0B10);
    EXPECT_STREQ(info.location, "usb:001/002");
    EXPECT_EQ(m_usb.Claims(), 1);
    m_driver->Stop();
    const auto events = m_recorder.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].attach);
    EXPECT_FALSE(events[1].attach);
    EXPECT_EQ(events[1].device, m_attached.get());
    EXPECT_NE(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(events[0].thread, events[1].thread);
    // After Stop the device is closed: calls fail instead of reaching a closed handle.
    uint32_t moved = 1;
    // `moved` starts at 1, so the 0 expected below shows that the failing call wrote it.
    EXPECT_EQ(In(*m_attached, moved, 100), usbhost::kStatusNoDevice);
    EXPECT_EQ(moved, 0u);
}

TEST_P(LibusbUmockdevTest, BulkOutCountsTheBytesMoved) {
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint32_t moved = 0;
    // Transfer takes one writable pointer for both directions, hence the cast; with `false` as the
    // second argument the bytes go out.
    EXPECT_EQ(m_attached->Transfer(0x03, false, const_cast<uint8_t*>(bytes), sizeof(bytes), &moved,
                                   nullptr, 1000),
              usbhost::kSuccess);
    EXPECT_EQ(moved, 10u);
    const auto transfers = m_device.Transfers();
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.back().endpoint, 0x03);
    EXPECT_EQ(transfers.back().moved, 10u);
}

// One failure: `arrange` makes the emulator misbehave just before the transfer, and `pipe` also
// gives the direction, with 0x81 as the IN pipe.
struct FailureCase {
    std::string name;
    std::function<void(devsim::Device&)> arrange;
    uint8_t pipe;
    usbhost::Status expected;
};

// The cases run one after another on the same device, so the pipe reset at the end of each is
// needed: without it the halt left by in_stalled would still be on 0x81 when in_silent expects a
// time-out there.
TEST_P(LibusbUmockdevTest, TransferFailuresMapToStatuses) {
    const std::vector<FailureCase> cases = {
        {"in_stalled", [](devsim::Device& d) { d.StallPipe(0x81); }, 0x81, usbhost::kStatusStall},
        {"out_stalled", [](devsim::Device& d) { d.StallPipe(0x03); }, 0x03, usbhost::kStatusStall},
        {"out_failed", [](devsim::Device& d) { d.FailNextTransfers(0x03, 1); }, 0x03,
         usbhost::kStatusIoError},
        {"in_silent", [](devsim::Device&) {}, 0x81, usbhost::kStatusTimeout},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(m_device);
        uint8_t buffer[16] = {};
        // A value that no case can produce, so a failure that leaves the count untouched is
        // noticed.
        uint32_t moved = 99;
        // A failure must come back as itself, not as a time-out because the machine was busy
        // (a 200 ms limit once did, in about one run in a thousand under load); only the silent
        // case waits out its limit.
        const bool silent = c.expected == usbhost::kStatusTimeout;
        const uint32_t limit = silent ? 200 : 10000;
        const auto start = Clock::now();
        EXPECT_EQ(m_attached->Transfer(c.pipe, c.pipe == 0x81, buffer, sizeof(buffer), &moved,
                                       nullptr, limit),
                  c.expected);
        EXPECT_EQ(moved, 0u);
        // For the failures that must come back at once the bound equals their limit of 10000 ms,
        // so waiting the limit out fails the test.
        EXPECT_LT(MsSince(start), silent ? 3000 : 10000);
        // The counter is cumulative, so it is read just before the reset. Exactly one more is
        // expected in each case, also for a pipe that was never halted.
        const int halts = m_device.ClearHalts(c.pipe);
        EXPECT_EQ(m_attached->ResetPipe(c.pipe), usbhost::kSuccess);
        EXPECT_EQ(m_device.ClearHalts(c.pipe), halts + 1);
        EXPECT_FALSE(m_device.Halted(c.pipe));
    }
}

// Checks both sides of a 300 ms limit: giving up more than 20 ms early is wrong, and so is hanging
// on for seconds.
TEST_P(LibusbUmockdevTest, InTimeOutWaitsItsTime) {
    uint32_t moved = 0;
    const auto start = Clock::now();
    EXPECT_EQ(In(*m_attached, moved, 300), usbhost::kStatusTimeout);
    EXPECT_GE(MsSince(start), 280);
    EXPECT_LT(MsSince(start), 3000);
}

TEST_P(LibusbUmockdevTest, ControlTransferReadsTheDeviceDescriptor) {
    // A USB setup packet, with its two-byte fields low byte first: the final 18, 0 asks for 18
    // bytes, the size of the buffer.
    const uint8_t setup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0};
    uint8_t buffer[18] = {};
    uint32_t moved = 0;
    EXPECT_EQ(m_attached->Transfer(0, true, buffer, sizeof(buffer), &moved, setup, 1000),
              usbhost::kSuccess);
    const auto expected = devsim::DeviceDescriptor(devsim::UsbIdentity{});
    // The size must be settled first, because std::equal takes no end for the buffer and reads
    // expected.size() bytes from it.
    ASSERT_EQ(moved, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer));
}

TEST_P(LibusbUmockdevTest, UnplugFailsTheTransferInFlightAndReportsTheDetach) {
    uint32_t moved = 0;
    usbhost::Status status = usbhost::kSuccess;
    std::thread reader([&] { status = In(*m_attached, moved, 10000); });
    // Without this wait the unplug could come before the read has started, and the test would no
    // longer cover a transfer in flight.
    ASSERT_TRUE(m_usb.WaitForPendingIn(10000));
    const auto start = Clock::now();
    m_usb.Unplug();
    reader.join();
    EXPECT_EQ(status, usbhost::kStatusNoDevice);
    // The read had a limit of 10000 ms, so ending within 5000 shows that the unplug ended it.
    // `status` is read only after the join.
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_TRUE(m_recorder.WaitDetached());
    EXPECT_EQ(In(*m_attached, moved, 100), usbhost::kStatusNoDevice);

    // Plugging in again gives a new object at a new address, 003 after 002. The old object is
    // still held by m_attached, so its memory cannot be reused and the pointers must differ.
    m_usb.Plug();
    const auto again = m_recorder.WaitAttached();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), m_attached.get());
    EXPECT_STREQ(m_recorder.Info().location, "usb:001/003");
}

// The read has no limit of its own and the device sends nothing, so only Stop can end it. Stop
// must therefore cancel transfers that other threads are blocked in.
TEST_P(LibusbUmockdevTest, StopEndsATransferWithoutTimeOut) {
    uint32_t moved = 0;
    usbhost::Status status = usbhost::kSuccess;
    std::thread reader([&] { status = In(*m_attached, moved, 0); });
    ASSERT_TRUE(m_usb.WaitForPendingIn(10000));
    const auto start = Clock::now();
    m_driver->Stop();
    reader.join();
    EXPECT_EQ(status, usbhost::kStatusNoDevice);
    EXPECT_LT(MsSince(start), 3000);
}

// Both reset options cost one port reset each and leave the same object usable, as the write
// shows. The single event is the attach from SetUp.
TEST_P(LibusbUmockdevTest, ResetKeepsTheDevice) {
    const int resets = m_device.PortResets();
    EXPECT_EQ(m_attached->ResetDevice(usbhost::kResetOptionReset), usbhost::kSuccess);
    EXPECT_EQ(m_attached->ResetDevice(usbhost::kResetOptionCycle), usbhost::kSuccess);
    EXPECT_EQ(m_device.PortResets(), resets + 2);
    const uint8_t byte = 0;
    uint32_t moved = 0;
    EXPECT_EQ(
        m_attached->Transfer(0x03, false, const_cast<uint8_t*>(&byte), 1, &moved, nullptr, 1000),
        usbhost::kSuccess);
    EXPECT_EQ(m_recorder.Events().size(), 1u);
}

// Here the reset makes the device leave and come back, so the call fails and the old object is of
// no more use. The three events are the attach from SetUp, the detach and the new attach.
TEST_P(LibusbUmockdevTest, ResetThatReenumeratesShowsAsDetachThenAttach) {
    m_usb.SetResetReenumerates(true);
    EXPECT_EQ(m_attached->ResetDevice(usbhost::kResetOptionReset), usbhost::kStatusNoDevice);
    EXPECT_TRUE(m_recorder.WaitDetached());
    const auto again = m_recorder.WaitAttached();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again.get(), m_attached.get());
    const auto events = m_recorder.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[1].attach);
    EXPECT_TRUE(events[2].attach);
    m_usb.SetResetReenumerates(false);
    const uint8_t byte = 0;
    uint32_t moved = 0;
    EXPECT_EQ(again->Transfer(0x03, false, const_cast<uint8_t*>(&byte), 1, &moved, nullptr, 1000),
              usbhost::kSuccess);
}

// A second program finds the interface claimed: libusb says BUSY, the backend reports that and
// takes nothing, and it takes the device once the first lets go.
TEST_P(LibusbUmockdevTest, AClaimedDeviceIsReportedBusyAndTakenOnceReleased) {
    Recorder second;
    auto other = usbhost::MakeLibusbDriver(std::nullopt, {}, second, GetParam());
    EXPECT_TRUE(second.WaitRefused(usbhost::kStatusBusy));
    EXPECT_TRUE(second.Events().empty());
    m_attached.reset();
    // Stopping the first driver gives up the interface. The second one must find that out by
    // looking again, since nothing is plugged in anew.
    m_driver->Stop();
    EXPECT_NE(second.WaitAttached(), nullptr);
    other->Stop();
}

// Starts from nothing instead of from a device already taken, because these tests need their own
// pair of recorders and drivers.
class LibusbDeclineTest : public testing::TestWithParam<LibusbWatch> {};

// A device the user does not take is let go at once (another driver can claim it) and not offered
// again while it stays plugged in.
TEST_P(LibusbDeclineTest, ADeclinedDeviceIsReleasedAndNotOfferedAgain) {
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device device;
    devsim::UmockdevUsbDevice usb(bus, device);
    ASSERT_TRUE(usb.Plug());
    Recorder declining(false);
    auto first = usbhost::MakeLibusbDriver(std::nullopt, {}, declining, GetParam());
    ASSERT_EQ(usbhost::LibusbUsesHotplug(*first), GetParam() == LibusbWatch::HotplugWhereAvailable);
    // The recorder declines, so there is no current device to wait for, only the offer itself.
    ASSERT_TRUE(declining.WaitEvents(1));
    Recorder taking;
    auto second = usbhost::MakeLibusbDriver(std::nullopt, {}, taking, GetParam());
    EXPECT_NE(taking.WaitAttached(), nullptr);
    // One claim by each driver: the first claimed the device before offering it and let go when it
    // was declined, or the second could not have claimed it.
    EXPECT_EQ(usb.Claims(), 2);
    // Long enough for several polls or event rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * usbhost::kLibusbRetryMs));
    second->Stop();
    first->Stop();
    // Still only the offer: no second one, and no detach for a device that was never taken, not
    // even from Stop.
    EXPECT_EQ(declining.Events().size(), 1u);
}

// Under TALVORIN_DEBUG the second program says why it did not take the device, once, however
// often it looks again.
TEST_P(LibusbDeclineTest, TheDebugTraceSaysOnceThatTheDeviceIsBusy) {
    // Before any thread of the test reads the environment.
    ASSERT_EQ(setenv("TALVORIN_DEBUG", "1", 1), 0);
    devsim::UmockdevBus bus;
    ASSERT_TRUE(bus.Ok());
    devsim::Device device;
    devsim::UmockdevUsbDevice usb(bus, device);
    ASSERT_TRUE(usb.Plug());
    Recorder holding;
    auto first = usbhost::MakeLibusbDriver(std::nullopt, {}, holding, GetParam());
    ASSERT_NE(holding.WaitAttached(), nullptr);
    // Capturing starts once the first driver holds the device and before the second exists, so the
    // second one's first message is caught.
    testing::internal::CaptureStderr();
    Recorder second;
    auto other = usbhost::MakeLibusbDriver(std::nullopt, {}, second, GetParam());
    EXPECT_TRUE(second.WaitRefused(usbhost::kStatusBusy));
    // Several retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * usbhost::kLibusbRetryMs));
    // The second driver stops first. In the other order the interface would come free while it is
    // still looking, and it could take the device.
    other->Stop();
    first->Stop();
    const std::string trace = testing::internal::GetCapturedStderr();
    const std::string busy = "not taken: busy: another program holds its interface";
    const auto at = trace.find(busy);
    EXPECT_NE(at, std::string::npos) << trace;
    // Searches on from just past the first hit. If there was none, npos + 1 wraps to 0 and the
    // search finds nothing again, so only the check above fails.
    EXPECT_EQ(trace.find(busy, at + 1), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(Watch, LibusbDeclineTest,
                         testing::Values(LibusbWatch::HotplugWhereAvailable, LibusbWatch::Polling),
                         [](const auto& info) {
                             // Becomes the last part of the test name, so the two values need
                             // different names made of letters, digits or underscores.
                             return info.param == LibusbWatch::Polling ? "polling" : "hotplug";
                         });

INSTANTIATE_TEST_SUITE_P(Watch, LibusbUmockdevTest,
                         testing::Values(LibusbWatch::HotplugWhereAvailable, LibusbWatch::Polling),
                         [](const auto& info) {
                             return info.param == LibusbWatch::Polling ? "polling" : "hotplug";
                         });

}  // namespace
