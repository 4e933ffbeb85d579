#include "usbhost/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {

// A connected pair on the loopback interface.
struct Pair {
    int listen = -1;
    int client = -1;
    int server = -1;
    ~Pair() {
        net::CloseSocket(client);
        net::CloseSocket(server);
        net::CloseSocket(listen);
    }
};

void Connect(Pair& pair) {
    uint16_t port = 0;
    pair.listen = net::ListenTcp("127.0.0.1", 0, &port);
    ASSERT_GE(pair.listen, 0);
    pair.client = net::ConnectTcp("127.0.0.1", port, 5000);
    ASSERT_GE(pair.client, 0);
    ASSERT_TRUE(net::WaitReadable(pair.listen, 5000));
    pair.server = net::Accept(pair.listen);
    ASSERT_GE(pair.server, 0);
}

TEST(NetTest, BytesCrossAConnectedPair) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    const uint8_t sent[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(net::WriteAll(pair.client, sent, sizeof(sent)));
    uint8_t got[5] = {};
    ASSERT_TRUE(net::ReadExact(pair.server, got, sizeof(got)));
    EXPECT_EQ(std::memcmp(sent, got, sizeof(got)), 0);
}

// The usbip backend stops its reply reader this way when the link driver stops or a transfer
// fails; Windows' shutdown() alone leaves a recv() in another thread blocked for good.
TEST(NetTest, ShutdownWakesAReceiveBlockedInAnotherThread) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    const int fd = pair.client;
    // Detached: if the receive never returns, the test fails instead of hanging at the join.
    std::thread([done, fd] {
        uint8_t byte = 0;
        done->set_value(net::ReadExact(fd, &byte, 1));
    }).detach();
    // The reader is blocked in recv() by now, or will find the socket shut down; either way it
    // must return.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    net::ShutdownSocket(pair.client);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "recv() still blocked after ShutdownSocket";
    EXPECT_FALSE(result.get());
    // The reader has returned, so the socket may be closed now.
}

TEST(NetTest, ReceiveTimeoutEndsAWaitForSilence) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(Connect(pair));
    net::SetReceiveTimeout(pair.client, 200);
    const auto start = std::chrono::steady_clock::now();
    uint8_t byte = 0;
    EXPECT_FALSE(net::ReadExact(pair.client, &byte, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(NetTest, NothingListeningGivesNoSocket) {
    uint16_t port = 0;
    const int listen = net::ListenTcp("127.0.0.1", 0, &port);
    ASSERT_GE(listen, 0);
    net::CloseSocket(listen);
    EXPECT_LT(net::ConnectTcp("127.0.0.1", port, 5000), 0);
}

}  // namespace
