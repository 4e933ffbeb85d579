/*
 * Runs the USB/IP server inside the test process and checks it over real loopback connections,
 * with URBs submitted by hand. The fixture joins one simulated device to one server; a test sets
 * up faults or delays directly on device_, drives transfers through UsbipClient, and then compares
 * the wire replies with what device_ recorded. ReadReplies gathers replies by sequence number,
 * because IN and OUT completions may come in either order. Transfers need an imported connection,
 * so the tests that submit any call Import first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "devsim/device/device.h"
#include "devsim/usb/usbip_server.h"
#include "obx_bytes.h"
#include "usbip_client.h"

namespace {

using namespace devsim_test;
using Clock = std::chrono::steady_clock;

// The client takes bare endpoint numbers, while device_ and the setup packets use addresses with
// the direction bit: IN endpoint 1 is 0x81 there, and OUT endpoint 3 is 0x03.
constexpr uint32_t kEpOut = 3;
constexpr uint32_t kEpIn = 1;

class DevsimServer : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a free port, so Port() has a usable number only after Start().
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_NE(server_.Port(), 0);
    }

    // A connection that has imported the device.
    void Import(UsbipClient& client) {
        ASSERT_TRUE(client.Connect(server_.Port()));
        ASSERT_EQ(client.Import("1-1"), std::optional<uint32_t>(0));
    }

    // The order counts: server_ is built from device_, so device_ must be constructed first and
    // destroyed last.
    devsim::Device device_;
    devsim::UsbipServer server_{device_, "127.0.0.1", 0, "1-1"};
};

// The replies for these sequence numbers, in whatever order they come; nothing else may come.
std::map<uint32_t, UsbipClient::Reply> ReadReplies(UsbipClient& client,
                                                   std::set<uint32_t> seqnums) {
    std::map<uint32_t, UsbipClient::Reply> got;
    // Sequence numbers are crossed off as they arrive, so a stray or repeated reply finds nothing
    // to erase and is recorded as a failure. On a time-out the map stays incomplete; indexing a
    // missing number then gives an empty Reply, and the caller's data check fails.
    while (!seqnums.empty()) {
        auto reply = client.Read();
        if (!reply) {
            ADD_FAILURE() << "connection ended or timed out";
            break;
        }
        // Copied out before the reply is moved into the map.
        const uint32_t seq = reply->header.seqnum;
        EXPECT_EQ(seqnums.erase(seq), 1u) << "unexpected reply for seqnum " << seq;
        got[seq] = std::move(*reply);
    }
    return got;
}

TEST_F(DevsimServer, ListsOneVendorDeviceWithItsIdentity) {
    UsbipClient client;
    ASSERT_TRUE(client.Connect(server_.Port()));
    const auto list = client.ListDevices();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->op.code, usbip::OP_REP_DEVLIST);
    EXPECT_EQ(list->op.status, 0u);
    ASSERT_EQ(list->devices.size(), 1u);
    const usbip::DeviceInfo& d = list->devices[0];
    EXPECT_EQ(d.busid, "1-1");
    EXPECT_EQ(d.busnum, 1u);
    EXPECT_EQ(d.idVendor, 0x1209);
    EXPECT_EQ(d.idProduct, 0x0B10);
    EXPECT_EQ(d.speed, usbip::kSpeedFull);
    EXPECT_EQ(d.bNumConfigurations, 1);
    // 0xFF is the USB class for vendor-specific interfaces.
    EXPECT_EQ(list->interfaceClasses, std::vector<uint8_t>{0xFF});
}

TEST_F(DevsimServer, ImportAcceptsOnlyItsBusIdWhileAttached) {
    struct Case {
        const char* name;
        std::function<void(devsim::UsbipServer&)> before;
        std::string busid;
        uint32_t status;
    };
    // The cases share one server and run in this order: "attached again" only means something
    // after the detach before it.
    const std::vector<Case> cases = {
        {"its bus id", [](auto&) {}, "1-1", 0},
        {"another bus id", [](auto&) {}, "2-1", 1},
        {"detached", [](auto& s) { s.Detach(); }, "1-1", 1},
        {"attached again", [](auto& s) { s.Attach(); }, "1-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before(server_);
        UsbipClient client;
        ASSERT_TRUE(client.Connect(server_.Port()));
        usbip::DeviceInfo info;
        EXPECT_EQ(client.Import(c.busid, &info), std::optional<uint32_t>(c.status));
        if (c.status == 0) {
            EXPECT_EQ(info.busid, "1-1");
            EXPECT_EQ(info.idVendor, 0x1209);
        }
    }
}

// The 60-character argument makes a frame of 70 bytes, which goes out as 32, 32 and 6 with
// sequence numbers 2, 3 and 4. The IN is submitted first and has to wait until the last chunk
// completes the request.
TEST_F(DevsimServer, BulkWritesInHostChunksAreAnsweredOnAWaitingIn) {
    UsbipClient client;
    Import(client);
    const std::string arg = "0,https://fiskal.example.test/" + std::string(30, 'p');
    const Bytes frame = Request(0x21, 238, arg);
    ASSERT_EQ(frame.size(), 70u);
    ASSERT_TRUE(client.SubmitIn(1, kEpIn, 256));  // waits while the request goes out
    uint32_t seq = 2;
    for (const Bytes& chunk : Chunks(frame, 32)) {
        ASSERT_TRUE(client.SubmitOut(seq++, kEpOut, chunk));
    }
    auto replies = ReadReplies(client, {1, 2, 3, 4});
    EXPECT_EQ(replies[2].header.length, 32u);
    EXPECT_EQ(replies[3].header.length, 32u);
    EXPECT_EQ(replies[4].header.length, 6u);
    EXPECT_EQ(replies[1].header.status, 0);
    EXPECT_EQ(replies[1].data, Response(0x21, 238));
    // substr(2) drops the leading "0,", so only the URL itself is expected to be stored.
    EXPECT_EQ(device_.Url(), arg.substr(2));

    std::vector<uint32_t> sizes;
    for (const auto& t : device_.Transfers()) {
        sizes.push_back(t.moved);
    }
    // Transfers are listed as they complete: the IN was submitted first but comes last, with the
    // 17 bytes of the answer.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{32, 32, 6, 17}));
}

TEST_F(DevsimServer, InCompletesOnlyWhenTheAnswerIsDue) {
    device_.SetLatencyMs(400);
    UsbipClient client;
    Import(client);
    ASSERT_TRUE(client.SubmitIn(1, kEpIn, 256));
    // The clock starts before the request is sent, so the measured time cannot fall short of the
    // latency. The upper limit is loose for slow machines, yet below the client's read time-out of
    // 10000 ms.
    const auto start = Clock::now();
    ASSERT_TRUE(client.SubmitOut(2, kEpOut, Request(0x21, 193)));
    auto replies = ReadReplies(client, {1, 2});
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(replies[1].data, Response(0x21, 193, "PASS"));
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
}

TEST_F(DevsimServer, UnlinkOfAWaitingInCancelsItForGood) {
    UsbipClient client;
    Import(client);
    ASSERT_TRUE(client.SubmitIn(5, kEpIn, 256));
    // The unlink has its own sequence number, 6, and names 5 as its victim. A cancelled transfer
    // gets this one reply and no RET_SUBMIT; a late one for 5 would fail in ReadReplies below.
    ASSERT_TRUE(client.Unlink(6, 5));
    auto unlinked = client.Read();
    ASSERT_TRUE(unlinked.has_value());
    EXPECT_EQ(unlinked->header.command, usbip::USBIP_RET_UNLINK);
    EXPECT_EQ(unlinked->header.seqnum, 6u);
    EXPECT_EQ(unlinked->header.status, -104);  // -ECONNRESET
    // The answer goes to the next IN, never to the cancelled one.
    ASSERT_TRUE(client.SubmitIn(7, kEpIn, 256));
    ASSERT_TRUE(client.SubmitOut(8, kEpOut, Request(0x21, 193)));
    auto replies = ReadReplies(client, {7, 8});
    EXPECT_EQ(replies[7].data, Response(0x21, 193, "PASS"));
    const auto transfers = device_.Transfers();
    ASSERT_FALSE(transfers.empty());
    // The cancelled IN stays in the device's record, ahead of the transfers that came after it.
    EXPECT_EQ(transfers.front().status, devsim::kStatusCancelled);
}

TEST_F(DevsimServer, UnlinkAfterCompletionAnswersZeroBehindTheRetSubmit) {
    UsbipClient client;
    Import(client);
    ASSERT_TRUE(client.SubmitIn(10, kEpIn, 256));
    ASSERT_TRUE(client.SubmitOut(11, kEpOut, Request(0x21, 193)));
    // Reading both replies first makes sure that transfer 10 is complete, so the unlink has
    // nothing left to cancel and reports 0 instead of -104.
    ReadReplies(client, {10, 11});
    ASSERT_TRUE(client.Unlink(12, 10));
    auto reply = client.Read();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.command, usbip::USBIP_RET_UNLINK);
    EXPECT_EQ(reply->header.status, 0);
}

TEST_F(DevsimServer, ControlRequestsAnswerAsTheTableSays) {
    struct Case {
        const char* name;
        usbip::SetupPacket setup;
        int32_t status;
        Bytes data;  // expected IN data; empty for OUT requests or when only a prefix is checked
        std::size_t size;
    };
    // The rows run in order on one connection and build on each other: "get configuration" returns
    // the 1 set by the row before it. Requests are cut to the length asked for, as with 8 of the
    // 18 descriptor bytes. A status of -32 (-EPIPE) is how a stalled, that is refused, request
    // appears to the host.
    const std::vector<Case> cases = {
        {"device descriptor",
         {0x80, 6, 0x0100, 0, 64},
         0,
         {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x09, 0x12, 0x10, 0x0B, 0x00, 0x01, 1, 2, 3, 1},
         18},
        {"first 8 bytes of the device descriptor",
         {0x80, 6, 0x0100, 0, 8},
         0,
         {18, 1, 0x00, 0x02, 0, 0, 0, 64},
         8},
        {"configuration descriptor",
         {0x80, 6, 0x0200, 0, 255},
         0,
         {9, 2, 32, 0, 1,    1, 0,  0x80, 50, 9, 4, 0,    0, 2,  0xFF, 0,
          0, 0, 7,  5, 0x81, 2, 64, 0,    0,  7, 5, 0x03, 2, 64, 0,    0},
         32},
        {"language ids", {0x80, 6, 0x0300, 0, 255}, 0, {4, 3, 0x09, 0x04}, 4},
        {"no device qualifier at full speed", {0x80, 6, 0x0600, 0, 10}, -32, {}, 0},
        {"device status", {0x80, 0, 0, 0, 2}, 0, {0, 0}, 2},
        {"set configuration 1", {0x00, 9, 1, 0, 0}, 0, {}, 0},
        {"get configuration", {0x80, 8, 0, 0, 1}, 0, {1}, 1},
        {"set configuration 7", {0x00, 9, 7, 0, 0}, -32, {}, 0},
        {"set interface 0", {0x01, 11, 0, 0, 0}, 0, {}, 0},
        {"clear halt 0x81", usbip::ClearHaltSetup(0x81), 0, {}, 0},
        {"clear halt of an endpoint it lacks", usbip::ClearHaltSetup(0x82), -32, {}, 0},
        {"port reset", usbip::PortResetSetup(), 0, {}, 0},
        {"vendor request", {0x40, 0x77, 0, 0, 0}, -32, {}, 0},
    };
    UsbipClient client;
    Import(client);
    uint32_t seq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.SubmitControl(seq, c.setup));
        auto reply = client.Read();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->header.seqnum, seq);
        EXPECT_EQ(reply->header.status, c.status);
        EXPECT_EQ(reply->data, c.data);
        EXPECT_EQ(reply->header.length, c.size);
        ++seq;
    }
    // Only the row for 0x81 counts here; the refused clear of 0x82 must not add to it.
    EXPECT_EQ(device_.ClearHalts(0x81), 1);
    EXPECT_EQ(device_.PortResets(), 1);
}

TEST_F(DevsimServer, StallAndInjectedFailureReachTheWire) {
    UsbipClient client;
    Import(client);
    // A stall lasts until the host clears the halt, which is why transfer 2 comes before any
    // further use of the pipe. FailNextTransfers is different: with a count of 1 it uses itself up
    // on transfer 3, and transfer 4 works with nothing to clear.
    device_.StallPipe(0x03);
    ASSERT_TRUE(client.SubmitOut(1, kEpOut, Request(0x21, 193)));
    auto stalled = client.Read();
    ASSERT_TRUE(stalled.has_value());
    EXPECT_EQ(stalled->header.status, -32);  // -EPIPE
    EXPECT_EQ(stalled->header.length, 0u);

    ASSERT_TRUE(client.SubmitControl(2, usbip::ClearHaltSetup(0x03)));
    ASSERT_TRUE(client.Read().has_value());
    device_.FailNextTransfers(0x81, 1);
    ASSERT_TRUE(client.SubmitIn(3, kEpIn, 256));
    auto failed = client.Read();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->header.seqnum, 3u);
    EXPECT_EQ(failed->header.status, -71);  // -EPROTO

    ASSERT_TRUE(client.SubmitIn(4, kEpIn, 256));
    // Sent with 0x22 instead of 0x21, so an answer to the stalled request could not be mistaken
    // for this one.
    ASSERT_TRUE(client.SubmitOut(5, kEpOut, Request(0x22, 193)));
    auto replies = ReadReplies(client, {4, 5});
    EXPECT_EQ(replies[4].data, Response(0x22, 193, "PASS"));
}

TEST_F(DevsimServer, DetachDropsTheConnection) {
    UsbipClient client;
    Import(client);
    // An IN is left waiting on purpose: the detach has to end the connection even with a transfer
    // outstanding.
    ASSERT_TRUE(client.SubmitIn(1, kEpIn, 256));
    server_.Detach();
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_FALSE(server_.Connected());
}

// As usbipd does with a device in use: the second client is told the device is busy, and the
// first keeps its connection and its device.
TEST_F(DevsimServer, SecondImportIsRefusedBusyAndTheFirstKeepsWorking) {
    UsbipClient first;
    Import(first);
    UsbipClient second;
    ASSERT_TRUE(second.Connect(server_.Port()));
    EXPECT_EQ(second.Import("1-1"), std::optional<uint32_t>(usbip::kOpStatusDevBusy));
    EXPECT_TRUE(second.ClosedByPeer());
    EXPECT_TRUE(server_.Connected());
    ASSERT_TRUE(first.SubmitIn(1, kEpIn, 256));
    ASSERT_TRUE(first.SubmitOut(2, kEpOut, Request(0x21, 193)));
    auto replies = ReadReplies(first, {1, 2});
    EXPECT_EQ(replies[1].data, Response(0x21, 193, "PASS"));

    // Once the first client has gone, the device is free again at once.
    first.Close();
    UsbipClient third;
    Import(third);
    ASSERT_TRUE(third.SubmitIn(3, kEpIn, 256));
    ASSERT_TRUE(third.SubmitOut(4, kEpOut, Request(0x22, 193)));
    replies = ReadReplies(third, {3, 4});
    EXPECT_EQ(replies[3].data, Response(0x22, 193, "PASS"));
}

TEST_F(DevsimServer, StartFailsWhenThePortIsTakenAndStopFreesIt) {
    devsim::Device other;
    // Asks for the very port that server_ holds. The same object is started again at the end, so a
    // failed Start() must leave it fit for another try.
    devsim::UsbipServer rival(other, "127.0.0.1", server_.Port());
    EXPECT_FALSE(rival.Start());
    UsbipClient client;
    Import(client);
    ASSERT_TRUE(client.SubmitIn(1, kEpIn, 256));  // Stop must not wait for it
    server_.Stop();
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(rival.Start());
}

}  // namespace
