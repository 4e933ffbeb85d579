/*
 * Runs the usbhost API against a fake USB/IP server in the same process and checks both the
 * requests on the wire and the results the caller gets. The fixture points the library at the
 * server through an environment variable, initialises it and collects attach and detach callbacks
 * under a mutex. Transfers block until they are answered, so they run on a second thread while the
 * test's thread plays the device: it takes the next request, checks it and replies with that
 * request's sequence number. The later tests cover refused imports, lost connections and shutdown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "fake_usbip_server.h"
#include "tests/support/environment.h"
#include "usbhost/usbhost.h"

namespace {

using usbhost_test::FakeUsbipServer;
using usbhost_test::Urb;
using Bytes = std::vector<uint8_t>;

// Shared between the library's callbacks and the test that waits for them; the mutex guards both
// lists. Handles are appended in order of arrival and not removed, so the lists are a history, not
// the set of devices now present.
struct Notifications {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<usbhost::DeviceHandle> attached;
    std::vector<usbhost::DeviceHandle> detached;

    // Static because the event table holds plain function pointers; the instance comes back
    // through userData.
    static bool OnAttach(usbhost::DeviceHandle device, const usbhost::DeviceInfo* info,
                         void* user) {
        auto* self = static_cast<Notifications*>(user);
        // An ASSERT would not compile here, since it returns void from a function that returns
        // bool.
        EXPECT_EQ(info->vendorId, 0x1209);
        std::lock_guard lock(self->mutex);
        self->attached.push_back(device);
        self->cv.notify_all();
        return true;
    }
    static void OnDetach(usbhost::DeviceHandle device, void* user) {
        auto* self = static_cast<Notifications*>(user);
        std::lock_guard lock(self->mutex);
        self->detached.push_back(device);
        self->cv.notify_all();
    }
    // The count is the total since the fixture was built, not the number of new arrivals: after a
    // reconnect the caller waits for 2. Testing the list itself also covers a callback that ran
    // before the wait began. Returns false after ten seconds.
    bool WaitAttached(std::size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10),
                           [&] { return attached.size() >= count; });
    }
    bool WaitDetached(std::size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10),
                           [&] { return detached.size() >= count; });
    }
    usbhost::DeviceHandle Last() {
        std::lock_guard lock(mutex);
        return attached.back();
    }
};

class UsbipBackendTest : public testing::Test {
  protected:
    void SetUp() override {
        // The address must be in the environment before DriverName() is called, which returns null
        // when the target is malformed.
        test_support::SetEnv("KOBRI_USB", m_server.Url().c_str());
        ASSERT_NE(usbhost::DriverName("idrvUSB"), nullptr);
        usbhost::EventTable events;
        events.attach = &Notifications::OnAttach;
        events.detach = &Notifications::OnDetach;
        events.userData = &m_events;
        // A default entry sets no restriction, so the fake device matches whatever it reports.
        usbhost::MatchEntry any;
        ASSERT_EQ(usbhost::Init(&m_driver, &any, 1, &events), usbhost::kSuccess);
    }
    // The driver is stopped while the server's socket is still open; closing the socket first
    // would look like a lost connection and start another import. m_events is a member, so it
    // outlives the callbacks that Uninit() causes.
    void TearDown() override {
        if (m_driver != nullptr) {
            usbhost::Uninit(m_driver);
        }
        if (m_fd >= 0) {
            m_server.Close(m_fd);
        }
    }
    // Plays the server's half of the import, then waits until the library has reported the device.
    // Uses EXPECT because the function returns a value.
    usbhost::DeviceHandle Connect() {
        m_fd = m_server.AcceptImport(true);
        EXPECT_GE(m_fd, 0);
        EXPECT_TRUE(m_events.WaitAttached(1));
        return m_events.Last();
    }
    // Reads from endpoint 0x81 on another thread. The arguments are captured by copy, as the
    // lambda outlives this call. The buffer is cut to the number of bytes moved, so an empty
    // result means that nothing arrived.
    std::future<std::pair<usbhost::Status, Bytes>> ReadAsync(usbhost::DeviceHandle device,
                                                             uint32_t size, uint32_t timeoutMs) {
        // Without launch::async the read could be deferred until get(), and the test would wait in
        // NextUrb() for a request that had not been sent.
        return std::async(std::launch::async, [=] {
            Bytes buffer(size);
            uint32_t moved = 0;
            const usbhost::Status status =
                usbhost::Transfer(device, 0x81, 1, buffer.data(), size, &moved, nullptr, timeoutMs);
            buffer.resize(moved);
            return std::make_pair(status, buffer);
        });
    }

    FakeUsbipServer m_server;
    Notifications m_events;
    usbhost::DriverHandle m_driver = nullptr;
    // -1 means no connection. A test that closes the socket itself sets this back to -1, so that
    // TearDown() does not close the descriptor a second time.
    int m_fd = -1;
};

TEST_F(UsbipBackendTest, OutTransferCarriesItsBytesToEndpointThree) {
    const usbhost::DeviceHandle device = Connect();
    auto sent = std::async(std::launch::async, [&] {
        uint8_t data[] = {1, 2, 3, 4, 5, 6};
        uint32_t moved = 0;
        const auto status = usbhost::Transfer(device, 0x03, 0, data, 6, &moved, nullptr, 3000);
        return std::make_pair(status, moved);
    });
    Urb urb;
    ASSERT_TRUE(m_server.NextUrb(m_fd, urb));
    EXPECT_EQ(urb.header.command, usbip::USBIP_CMD_SUBMIT);
    EXPECT_EQ(urb.header.direction, usbip::kDirOut);
    // Endpoint address 0x03 is split on the wire: bit 7 is clear, which gives direction out, and
    // the low bits give number 3. 0x81 in the read tests becomes direction in, number 1.
    EXPECT_EQ(urb.header.ep, 3u);
    // USB/IP packs the bus number into the upper 16 bits and the device number into the lower: bus
    // 1, device 2.
    EXPECT_EQ(urb.header.devid, 0x00010002u);
    EXPECT_EQ(urb.data, (Bytes{1, 2, 3, 4, 5, 6}));
    // A reply to an OUT transfer carries no data, so the count of 6 is passed separately.
    m_server.ReturnSubmit(m_fd, urb.header.seqnum, 0, {}, 6);
    const auto [status, moved] = sent.get();
    EXPECT_EQ(status, usbhost::kSuccess);
    EXPECT_EQ(moved, 6u);
}

TEST_F(UsbipBackendTest, InTransferReturnsWhatTheDeviceSent) {
    const usbhost::DeviceHandle device = Connect();
    auto read = ReadAsync(device, 256, 3000);
    Urb urb;
    ASSERT_TRUE(m_server.NextUrb(m_fd, urb));
    EXPECT_EQ(urb.header.direction, usbip::kDirIn);
    EXPECT_EQ(urb.header.ep, 1u);
    EXPECT_EQ(urb.header.length, 256u);
    // Five bytes answer a request for 256: a short reply is a success, and the count moved is 5.
    const Bytes reply = {0x01, 0x2B, 0x21, 0xC1, 0x04};
    m_server.ReturnSubmit(m_fd, urb.header.seqnum, 0, reply);
    const auto [status, data] = read.get();
    EXPECT_EQ(status, usbhost::kSuccess);
    EXPECT_EQ(data, reply);
}

TEST_F(UsbipBackendTest, TimedOutTransferIsUnlinkedAndTheLinkStaysUsable) {
    const usbhost::DeviceHandle device = Connect();
    auto read = ReadAsync(device, 64, 100);
    Urb submit, unlink;
    // The server leaves the submit unanswered, so after 100 ms the next request has to be the
    // cancellation.
    ASSERT_TRUE(m_server.NextUrb(m_fd, submit));
    ASSERT_TRUE(m_server.NextUrb(m_fd, unlink));
    EXPECT_EQ(unlink.header.command, usbip::USBIP_CMD_UNLINK);
    // The unlink has a sequence number of its own and names its victim in a separate field. The
    // reply below therefore uses the unlink's number, not the submit's.
    EXPECT_EQ(unlink.header.unlinkSeqnum, submit.header.seqnum);
    m_server.ReturnUnlink(m_fd, unlink.header.seqnum, -104);
    const auto [status, data] = read.get();
    EXPECT_EQ(status, usbhost::kStatusTimeout);
    EXPECT_TRUE(data.empty());

    // A second read on the same handle shows that the timeout cost one transfer and not the
    // connection.
    auto again = ReadAsync(device, 64, 3000);
    Urb next;
    ASSERT_TRUE(m_server.NextUrb(m_fd, next));
    m_server.ReturnSubmit(m_fd, next.header.seqnum, 0, {0x15});
    EXPECT_EQ(again.get().second, Bytes{0x15});
}

// The device's answer crossed the cancellation on the wire: the data counts.
TEST_F(UsbipBackendTest, AnswerThatOvertakesTheUnlinkIsKept) {
    const usbhost::DeviceHandle device = Connect();
    auto read = ReadAsync(device, 64, 100);
    Urb submit, unlink;
    ASSERT_TRUE(m_server.NextUrb(m_fd, submit));
    ASSERT_TRUE(m_server.NextUrb(m_fd, unlink));
    // The data goes out before the unlink reply, whose status 0 says there was nothing left to
    // cancel. The read must report success although its 100 ms are over.
    m_server.ReturnSubmit(m_fd, submit.header.seqnum, 0, {0x16});
    m_server.ReturnUnlink(m_fd, unlink.header.seqnum, 0);
    const auto [status, data] = read.get();
    EXPECT_EQ(status, usbhost::kSuccess);
    EXPECT_EQ(data, Bytes{0x16});
}

TEST_F(UsbipBackendTest, PipeAndDeviceResetsAreStandardControlRequests) {
    const usbhost::DeviceHandle device = Connect();
    struct Case {
        std::function<usbhost::Status()> call;
        Bytes setup;
    };
    // The endpoint address 0x81 travels in the fifth byte, the low half of the index. Reset types
    // 1 and 2 must put the same eight bytes on the wire.
    const Case cases[] = {
        {[&] { return usbhost::ResetPipe(device, 0x81); }, {0x02, 0x01, 0, 0, 0x81, 0, 0, 0}},
        {[&] { return usbhost::ResetDevice(device, 1); }, {0x23, 0x03, 4, 0, 1, 0, 0, 0}},
        {[&] { return usbhost::ResetDevice(device, 2); }, {0x23, 0x03, 4, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto done = std::async(std::launch::async, c.call);
        Urb urb;
        ASSERT_TRUE(m_server.NextUrb(m_fd, urb));
        EXPECT_EQ(urb.header.ep, 0u);
        EXPECT_EQ(Bytes(urb.header.setup, urb.header.setup + 8), c.setup);
        m_server.ReturnSubmit(m_fd, urb.header.seqnum, 0, {});
        EXPECT_EQ(done.get(), usbhost::kSuccess);
    }
    // Runs on the test's own thread with nobody answering, so the bad type has to be refused
    // before a request is sent.
    EXPECT_EQ(usbhost::ResetDevice(device, 3), usbhost::kStatusInvalidParameter);
}

TEST_F(UsbipBackendTest, CompletionCodesMapToStatuses) {
    const usbhost::DeviceHandle device = Connect();
    // The rounds share one device, so a stall or an I/O error must end its own transfer and leave
    // the connection up for the next round.
    for (const auto& [code, expected] :
         {std::pair{-32, usbhost::kStatusStall}, std::pair{-71, usbhost::kStatusIoError},
          std::pair{-19, usbhost::kStatusNoDevice}}) {
        auto read = ReadAsync(device, 64, 3000);
        Urb urb;
        ASSERT_TRUE(m_server.NextUrb(m_fd, urb));
        m_server.ReturnSubmit(m_fd, urb.header.seqnum, code, {});
        EXPECT_EQ(read.get().first, expected) << code;
    }
}

TEST_F(UsbipBackendTest, LostConnectionDetachesAndTheDeviceIsImportedAgain) {
    const usbhost::DeviceHandle first = Connect();
    m_server.Close(m_fd);
    m_fd = -1;
    ASSERT_TRUE(m_events.WaitDetached(1));
    EXPECT_EQ(m_events.detached[0], first);
    uint8_t byte = 0;
    uint32_t moved = 0;
    // The old handle must still be recognised and answered with an error after its device is gone.
    EXPECT_EQ(usbhost::Transfer(first, 0x81, 1, &byte, 1, &moved, nullptr, 100),
              usbhost::kStatusNoDevice);

    m_fd = m_server.AcceptImport(true);
    ASSERT_GE(m_fd, 0);
    ASSERT_TRUE(m_events.WaitAttached(2));
    // A new import gets a new handle, so a caller holding the old one cannot reach the new device
    // by mistake.
    EXPECT_NE(m_events.Last(), first);
}

// A refused import is neither an attach nor a detach; the backend asks again, and only the
// import that succeeds is reported.
TEST_F(UsbipBackendTest, RefusedImportIsRetried) {
    ASSERT_TRUE(m_server.RefuseImport());
    const usbhost::DeviceHandle device = Connect();
    // Taken after Connect() has returned, because Last() locks the same non-recursive mutex.
    std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.attached, std::vector<usbhost::DeviceHandle>{device});
    EXPECT_TRUE(m_events.detached.empty());
}

// A target that keeps refusing is asked less and less often, down to about one attempt in
// 1.6 s, so that an absent device costs next to nothing; a device that then appears is still
// imported within that.
TEST_F(UsbipBackendTest, RefusedImportsBackOffAndAFreshDeviceIsStillFound) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    // Holds the time just after each refusal, so gap(i) is roughly the pause the backend made
    // before request i. Six refusals give gaps 1 to 5.
    std::vector<Clock::time_point> asked;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(m_server.RefuseImport());
        asked.push_back(Clock::now());
    }
    const auto gap = [&](std::size_t i) { return asked[i] - asked[i - 1]; };
    // Compares two measured pauses, which leaves the first pause's length open: if gap(1) were 100
    // ms, gap(4) would have to exceed 200 ms.
    EXPECT_GT(gap(4), 2 * gap(1));
    EXPECT_GE(gap(5), milliseconds(1000));
    EXPECT_LE(gap(5), milliseconds(2500));
    const auto start = Clock::now();
    Connect();
    EXPECT_LE(Clock::now() - start, milliseconds(2500));
}

// A lost connection starts the back-off afresh: a device plugged in again after a long absence
// is found within the first pause, not after the longest one.
TEST_F(UsbipBackendTest, LostConnectionResetsTheBackOff) {
    using Clock = std::chrono::steady_clock;
    // After five refusals the next pause is at least 1000 ms, as the test above checks with
    // gap(5). The 800 ms limit below can thus be met only if the loss reset the back-off.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(m_server.RefuseImport());
    }
    Connect();
    m_server.Close(m_fd);
    m_fd = -1;
    ASSERT_TRUE(m_events.WaitDetached(1));
    const auto lost = Clock::now();
    m_fd = m_server.AcceptImport(true);
    ASSERT_GE(m_fd, 0);
    const auto waited = Clock::now() - lost;
    EXPECT_LE(waited, std::chrono::milliseconds(800))
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    ASSERT_TRUE(m_events.WaitAttached(2));
}

TEST_F(UsbipBackendTest, UninitReportsDetachAndEndsAWaitingTransfer) {
    const usbhost::DeviceHandle device = Connect();
    // With a timeout of 0 the read is expected to be still waiting when Uninit() comes, so it ends
    // with no device and not with a timeout.
    auto read = ReadAsync(device, 64, 0);
    Urb urb;
    // Seeing the request proves that the read is under way; without this step Uninit() could run
    // before it had started.
    ASSERT_TRUE(m_server.NextUrb(m_fd, urb));
    EXPECT_EQ(usbhost::Uninit(m_driver), usbhost::kSuccess);
    m_driver = nullptr;
    EXPECT_EQ(read.get().first, usbhost::kStatusNoDevice);
    // No wait is needed: the detach must have been reported by the time Uninit() returns.
    std::lock_guard lock(m_events.mutex);
    EXPECT_EQ(m_events.detached, std::vector<usbhost::DeviceHandle>{device});
}

// Uses no fixture, since SetUp() requires a target that is accepted. With the name refused, Init()
// must fail too, and a null handle is reported before the null buffer matters.
TEST(UsbhostSelectionTest, MalformedTargetRefusesTheDriverName) {
    test_support::SetEnv("KOBRI_USB", "usbip://nowhere:port");
    EXPECT_EQ(usbhost::DriverName("idrvUSB"), nullptr);
    usbhost::DriverHandle driver = nullptr;
    usbhost::EventTable events;
    EXPECT_EQ(usbhost::Init(&driver, nullptr, 0, &events), usbhost::kStatusNotInitialized);
    EXPECT_EQ(usbhost::Transfer(nullptr, 0x81, 1, nullptr, 0, nullptr, nullptr, 1),
              usbhost::kStatusInvalidHandle);
}

}  // namespace
