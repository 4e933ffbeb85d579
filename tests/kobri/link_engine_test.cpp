#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kobri/link_engine.h"
#include "scripted_device.h"

namespace {

using kobri::LinkEngine;
using kobri_test::BuildResponse;
using kobri_test::Bytes;
using kobri_test::Chunk;
using kobri_test::Reply;
using kobri_test::ScriptedDevice;
using Clock = std::chrono::steady_clock;

// How the device answers one request frame.
using Responder = std::function<Reply(const Bytes& frame)>;

Bytes Answer(const Bytes& frame, const std::string& text, uint8_t status0 = 0) {
    return BuildResponse(frame[2], frame[3], text, {status0, 0, 0, 0, 0, 0});
}

Responder Good(std::string text, uint8_t status0 = 0) {
    return [=](const Bytes& f) { return Reply{{0, Answer(f, text, status0)}}; };
}
// The same answer delivered as several reads.
Responder Split(std::string text, std::vector<std::size_t> cuts) {
    return [=](const Bytes& f) {
        const Bytes whole = Answer(f, text);
        Reply reply;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            reply.push_back({0, Bytes(whole.begin() + from, whole.begin() + cut)});
            from = cut;
        }
        reply.push_back({0, Bytes(whole.begin() + from, whole.end())});
        return reply;
    };
}
Responder Nak() {
    return [](const Bytes&) { return Reply{{0, {0x15}}}; };
}
Responder BadBcc() {
    return [](const Bytes& f) {
        Bytes bytes = Answer(f, "PASS");
        bytes[bytes.size() - 2] ^= 0x01;
        return Reply{{0, bytes}};
    };
}
// A data byte of 0x05 cuts the checksummed range short.
Responder StrayEnq() {
    return [](const Bytes& f) { return Reply{{0, Answer(f, std::string("P\x05Q"))}}; };
}
Responder SynThen(std::string text) {
    return [=](const Bytes& f) { return Reply{{0, {0x16}}, {20, Answer(f, text)}}; };
}
// A SYN read that arrives in the middle of a frame is dropped; collection goes on.
Responder SynInsideFrame(std::string text) {
    return [=](const Bytes& f) {
        const Bytes whole = Answer(f, text);
        return Reply{{0, Bytes(whole.begin(), whole.begin() + 6)},
                     {0, {0x16}},
                     {0, Bytes(whole.begin() + 6, whole.end())}};
    };
}
// The late answer to the previous request comes first, then this request's own.
Responder StaleThenGood(std::string text) {
    return [=](const Bytes& f) {
        const Bytes stale = BuildResponse(static_cast<uint8_t>(f[2] - 1), f[3], "OLD");
        return Reply{{0, stale}, {0, Answer(f, text)}};
    };
}
// The late answer and this request's own arrive in one read.
Responder StaleAndCurrentInOneRead(std::string text) {
    return [=](const Bytes& f) {
        Bytes both = BuildResponse(static_cast<uint8_t>(f[2] - 1), f[3], "OLD");
        const Bytes current = Answer(f, text);
        both.insert(both.end(), current.begin(), current.end());
        return Reply{{0, both}};
    };
}
Responder OversizeLen() {
    return [](const Bytes& f) {
        Bytes bytes = Answer(f, "PASS");
        bytes[1] = 0xF0;
        return Reply{{0, bytes}};
    };
}
// Bytes that do not start with SOH, NAK or SYN outside a frame are dropped.
Responder JunkThen(std::string text) {
    return [=](const Bytes& f) { return Reply{{0, {'x', 'y', 0x03}}, {0, Answer(f, text)}}; };
}
// 256 bytes without an ETX at the end: collection restarts at the start of the buffer.
Responder OverlongThen(std::string text) {
    return [=](const Bytes& f) {
        Bytes junk(256, 'J');
        junk[0] = 0x01;
        return Reply{{0, junk}, {0, Answer(f, text)}};
    };
}
Responder Silent() {
    return [](const Bytes&) { return Reply{}; };
}

struct Scenario {
    const char* name;
    std::vector<Responder> replies;  // per frame written; the last one repeats
    std::vector<uint32_t> writeStatuses = {};
    uint32_t emptyReadMs = 9000;
    int32_t result = 0;
    std::size_t writes = 1;
    int resets = 0;
    std::string text = "";
    uint8_t status0 = 0;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class LinkEngineTest : public testing::Test {
  protected:
    void Start(std::vector<Responder> replies) {
        m_device = std::make_unique<ScriptedDevice>([replies](const Bytes& frame, int index) {
            const std::size_t i =
                std::min<std::size_t>(static_cast<std::size_t>(index), replies.size() - 1);
            return replies[i](frame);
        });
    }
    void Link() {
        m_engine.WatchDevice(&m_device->Attached());
        ASSERT_TRUE(m_engine.LinkStart(m_device.get()));
    }
    // Thirty NAKs and then silence: the exchange gives up with the receive thread still reading
    // for the last frame's answer.
    static std::vector<Responder> GiveUpThenSilence() {
        std::vector<Responder> replies(30, Nak());
        replies.push_back(Silent());
        return replies;
    }
    void TearDown() override {
        if (m_device) {
            m_device->Shutdown();
        }
        m_engine.LinkStop();
    }

    static void ExpectSequenceAdvancesPerFrame(const std::vector<kobri_test::WrittenFrame>& w) {
        for (std::size_t i = 1; i < w.size(); ++i) {
            EXPECT_EQ(w[i].bytes[2], kobri::NextSequence(w[i - 1].bytes[2])) << "frame " << i;
        }
    }

    std::unique_ptr<ScriptedDevice> m_device;
    LinkEngine m_engine;
};

class ExchangeTest : public LinkEngineTest, public testing::WithParamInterface<Scenario> {};

TEST_P(ExchangeTest, ResultWritesResetsAndResponse) {
    const Scenario& s = GetParam();
    Start(s.replies);
    m_device->SetWriteStatuses(s.writeStatuses);
    m_device->SetEmptyReadMs(s.emptyReadMs);
    Link();

    OBXResponse response;
    std::memset(&response, 0x77, sizeof(response));
    EXPECT_EQ(m_engine.Transact(193, "", response), s.result);

    const auto writes = m_device->Writes();
    EXPECT_EQ(writes.size(), s.writes);
    EXPECT_EQ(m_device->Resets(), s.resets);
    EXPECT_EQ(std::string(response.data), s.text);
    EXPECT_EQ(response.status[0], s.status0);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].bytes[2], 0x21);
    // A re-send is a newly built frame; a failed write is retried with the same frame.
    for (std::size_t i = 1; i < writes.size(); ++i) {
        const uint8_t expected = writes[i - 1].status == 0
                                     ? kobri::NextSequence(writes[i - 1].bytes[2])
                                     : writes[i - 1].bytes[2];
        EXPECT_EQ(writes[i].bytes[2], expected) << "write " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Device, ExchangeTest,
    testing::Values(
        Scenario{.name = "good", .replies = {Good("PASS")}, .text = "PASS"},
        Scenario{.name = "split_over_three_reads",
                 .replies = {Split("P-DIAGNOSTIC", {3, 9})},
                 .text = "P-DIAGNOSTIC"},
        Scenario{.name = "status_bit_is_passed_through",
                 .replies = {Good("E12", 0x20)},
                 .text = "E12",
                 .status0 = 0x20},
        Scenario{
            .name = "nak_then_good", .replies = {Nak(), Good("PASS")}, .writes = 2, .text = "PASS"},
        Scenario{.name = "thirty_naks_give_up",
                 .replies = {Nak()},
                 .result = 2,
                 .writes = 31,
                 .resets = 1},
        Scenario{.name = "bad_bcc_then_good",
                 .replies = {BadBcc(), Good("PASS")},
                 .writes = 2,
                 .text = "PASS"},
        Scenario{.name = "bad_bcc_forever",
                 .replies = {BadBcc()},
                 .result = 2,
                 .writes = 31,
                 .resets = 1},
        Scenario{.name = "stray_enq_then_good",
                 .replies = {StrayEnq(), Good("PASS")},
                 .writes = 2,
                 .text = "PASS"},
        Scenario{.name = "oversize_len_then_good",
                 .replies = {OversizeLen(), Good("PASS")},
                 .writes = 2,
                 .text = "PASS"},
        Scenario{.name = "syn_then_good", .replies = {SynThen("PASS")}, .text = "PASS"},
        Scenario{.name = "syn_inside_frame_dropped",
                 .replies = {SynInsideFrame("PASS")},
                 .text = "PASS"},
        Scenario{.name = "stale_seq_is_not_the_answer",
                 .replies = {StaleThenGood("NEW")},
                 .text = "NEW"},
        Scenario{.name = "stale_and_current_in_one_read",
                 .replies = {StaleAndCurrentInOneRead("NEW")},
                 .text = "NEW"},
        Scenario{
            .name = "junk_outside_frame_dropped", .replies = {JunkThen("PASS")}, .text = "PASS"},
        Scenario{.name = "full_buffer_without_etx_restarts",
                 .replies = {OverlongThen("PASS")},
                 .text = "PASS"},
        Scenario{.name = "write_fails_twice_then_goes_out",
                 .replies = {Good("PASS")},
                 .writeStatuses = {0x2000000A, 0x2000000A},
                 .writes = 3,
                 .resets = 2,
                 .text = "PASS"},
        Scenario{.name = "three_failed_writes_give_the_status",
                 .replies = {Good("PASS")},
                 .writeStatuses = {7, 8, 0x2000000A},
                 .result = 0x2000000A,
                 .writes = 3,
                 .resets = 4},
        Scenario{.name = "twenty_empty_reads_ask_for_resends",
                 .replies = {Silent()},
                 .emptyReadMs = 2,
                 .result = 2,
                 .writes = 31,
                 .resets = 1},
        // The slow ones: the real 3000 ms waits.
        Scenario{.name = "silent_device_times_out_three_times",
                 .replies = {Silent()},
                 .result = -1,
                 .writes = 4,
                 .resets = 4},
        Scenario{.name = "timeout_then_answer_to_resend",
                 .replies = {Silent(), Good("LATE")},
                 .writes = 2,
                 .resets = 1,
                 .text = "LATE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkEngineTest, OpensTransportOnPortZeroAt115200AndReportsItsAnswer) {
    Start({Good("x")});
    m_device->SetConnected(false);
    EXPECT_FALSE(m_engine.LinkStart(m_device.get()));
    EXPECT_EQ(m_device->OpenPort(), 0);
    EXPECT_EQ(m_device->OpenBaud(), 115200);
}

TEST_F(LinkEngineTest, NoDeviceFailsAtOnceWithoutSendingOrTakingTheLink) {
    Start({Good("PASS")});
    Link();
    m_device->SetConnected(false);
    OBXResponse response{};
    response.data[0] = 'K';
    auto start = Clock::now();
    EXPECT_EQ(m_engine.Transact(193, "", response), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(m_device->Writes().empty());
    EXPECT_EQ(m_device->Resets(), 0);
    EXPECT_EQ(response.data[0], 'K');

    // The link is still free: the next exchange does not wait for it.
    m_device->SetConnected(true);
    start = Clock::now();
    EXPECT_EQ(m_engine.Transact(193, "", response), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(LinkEngineTest, UnframeableArgumentIsRefusedWithoutSending) {
    Start({Good("PASS")});
    Link();
    const std::string tooLong(kobri::kMaxRequestData + 1, 'A');
    OBXResponse response{};
    EXPECT_EQ(m_engine.Transact(232, tooLong.c_str(), response), -1);
    EXPECT_TRUE(m_device->Writes().empty());
    EXPECT_EQ(m_engine.LastSequence(), kobri::kInitialSequence);

    const std::string longest(kobri::kMaxRequestData, 'A');
    EXPECT_EQ(m_engine.Transact(232, longest.c_str(), response), 0);
    ASSERT_EQ(m_device->Writes().size(), 1u);
    EXPECT_EQ(m_device->Writes()[0].bytes.size(), kobri::kMaxRequestData + 10);
}

TEST_F(LinkEngineTest, ConsecutiveExchangesCarryConsecutiveSequenceBytes) {
    Start({Good("PASS")});
    Link();
    OBXResponse response{};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(m_engine.Transact(static_cast<uint16_t>(230 + i), "1,0,x", response), 0);
    }
    const auto writes = m_device->Writes();
    ASSERT_EQ(writes.size(), 5u);
    ExpectSequenceAdvancesPerFrame(writes);
    EXPECT_EQ(writes[4].bytes[2], 0x25);
    EXPECT_EQ(writes[4].bytes[3], 234);
}

// Each SYN restarts the 3000 ms wait without costing credit, so a device that stays busy for
// longer than three time-outs' worth still gets its answer through on the first frame.
TEST_F(LinkEngineTest, SynStormKeepsTheCallerWaiting) {
    Start({[](const Bytes& f) {
        Reply reply;
        for (uint32_t at = 0; at <= 10000; at += 2000) {
            reply.push_back({at, {0x16}});
        }
        reply.push_back({11000, Answer(f, "DONE")});
        return reply;
    }});
    Link();
    OBXResponse response{};
    const auto start = Clock::now();
    EXPECT_EQ(m_engine.Transact(193, "", response), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(11000));
    EXPECT_STREQ(response.data, "DONE");
    EXPECT_EQ(m_device->Writes().size(), 1u);
    EXPECT_EQ(m_device->Resets(), 0);
}

// A second caller never runs an exchange over the shared buffers while the first one is busy;
// after 10 s it gives up without sending.
TEST_F(LinkEngineTest, SecondCallerGivesUpAfterTenSecondsWithoutSending) {
    Start({[](const Bytes& f) {
        Reply reply;
        for (uint32_t at = 0; at <= 12000; at += 2000) {
            reply.push_back({at, {0x16}});
        }
        reply.push_back({13000, Answer(f, "FIRST")});
        return reply;
    }});
    Link();
    OBXResponse first{};
    int32_t firstResult = 99;
    std::thread firstCaller([&] { firstResult = m_engine.Transact(193, "", first); });
    while (m_device->Writes().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    OBXResponse second{};
    const auto start = Clock::now();
    EXPECT_EQ(m_engine.Transact(213, "", second), -1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(10000));
    EXPECT_LT(waited, std::chrono::milliseconds(13000));
    EXPECT_EQ(m_device->Writes().size(), 1u);
    firstCaller.join();
    EXPECT_EQ(firstResult, 0);
    EXPECT_STREQ(first.data, "FIRST");
}

TEST_F(LinkEngineTest, StopEndsAnIdleReceiveThreadPromptly) {
    Start({Good("PASS")});
    Link();
    OBXResponse response{};
    ASSERT_EQ(m_engine.Transact(193, "", response), 0);
    const auto start = Clock::now();
    m_engine.LinkStop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(m_engine.Transport(), nullptr);
    EXPECT_EQ(m_engine.Transact(193, "", response), -1);
}

// After an exchange that gave up, the thread is inside a read for the last frame's answer.
// Stopping closes the transport to end that read and joins the thread.
TEST_F(LinkEngineTest, StopEndsAThreadThatIsInsideARead) {
    Start(GiveUpThenSilence());
    Link();
    OBXResponse response{};
    ASSERT_EQ(m_engine.Transact(193, "", response), 2);
    ASSERT_TRUE(m_device->WaitForReadInFlight(5000));

    const auto start = Clock::now();
    m_engine.LinkStop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(m_engine.Transport(), nullptr);
}

// The answer to the previous frame is decoded just as a time-out re-sends the request: the
// test double delivers it from the transport reset that precedes the re-send, and holds the
// receive thread (in its frame trace) until the re-sent frame has been written. The re-sent
// request must get its own answer, not the empty record of the late one. (The re-sent request's
// answer takes a second, so that an answer collected during the engine's 50 ms pause after the
// write cannot hide a wrong hand-over.)
TEST_F(LinkEngineTest, LateAnswerDecodedAsTheRequestIsResentIsNotTakenForIt) {
    Start({Silent(), [](const Bytes& f) { return Reply{{1000, Answer(f, "NEW")}}; }});
    std::mutex mutex;
    std::condition_variable cv;
    bool lateDecoded = false;
    bool resent = false;
    bool delivered = false;
    const auto deadline = std::chrono::seconds(10);
    m_engine.SetTrace([&](std::string_view line) {
        if (line.find("< ") == std::string_view::npos ||
            line.find("SEQ=0x21") == std::string_view::npos) {
            return;
        }
        std::unique_lock lock(mutex);
        lateDecoded = true;
        cv.notify_all();
        cv.wait_for(lock, deadline, [&] { return resent; });
    });
    m_device->SetResetHook([&] {
        std::unique_lock lock(mutex);
        if (delivered) {
            return;
        }
        delivered = true;
        m_device->Deliver(BuildResponse(0x21, 0xC1, "OLD"));
        cv.wait_for(lock, deadline, [&] { return lateDecoded; });
    });
    m_device->SetWriteHook([&](int index) {
        if (index == 1) {
            std::lock_guard lock(mutex);
            resent = true;
            cv.notify_all();
        }
    });
    Link();

    OBXResponse response{};
    EXPECT_EQ(m_engine.Transact(193, "", response), 0);
    EXPECT_STREQ(response.data, "NEW");
    EXPECT_TRUE(lateDecoded);
    EXPECT_EQ(m_device->Writes().size(), 2u);
    EXPECT_EQ(m_device->Resets(), 1);
}

// After a failed exchange the thread is still reading when raw traffic begins; what that read
// brings is handed to the raw reader whole and in order, not thrown away as a broken frame.
TEST_F(LinkEngineTest, RawInputTakenByAReadInFlightGoesToTheRawReader) {
    Start(GiveUpThenSilence());
    Link();
    OBXResponse response{};
    ASSERT_EQ(m_engine.Transact(193, "", response), 2);
    ASSERT_TRUE(m_device->WaitForReadInFlight(5000));

    m_engine.StopReceiving();
    const std::string reply = "CMD\r\nwifly-EZX Ver: 4.41\r\n<4.41> ";
    m_device->Deliver(Bytes(reply.begin(), reply.end()));
    std::string got;
    uint8_t buffer[8];
    for (int i = 0; i < 100 && got.size() < reply.size(); ++i) {
        int32_t n = 0;
        uint32_t remaining = 0;
        const kobri::RawInput what =
            m_engine.TakeRawInput(buffer, sizeof(buffer), 100, n, remaining);
        ASSERT_NE(what, kobri::RawInput::None)
            << "the raw reader would read the pipe beside the thread";
        got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, reply);
    // Everything handed over, the thread idle: the raw reader reads the pipe itself again.
    int32_t n = 0;
    uint32_t remaining = 0;
    EXPECT_EQ(m_engine.TakeRawInput(buffer, sizeof(buffer), 100, n, remaining),
              kobri::RawInput::None);
    EXPECT_EQ(n, 0);
}

// After a failed exchange the thread reads on for the last frame's answer. When the device goes
// away meanwhile it sleeps until one attaches, rather than asking for one every few ms, and
// reads again as soon as one is back. (The half second is a window to watch for asking, not a
// wait for something to happen.)
TEST_F(LinkEngineTest, WithoutADeviceTheReceiveThreadSleepsUntilOneAttaches) {
    Start(GiveUpThenSilence());
    m_device->SetEmptyReadMs(20);
    Link();
    OBXResponse response{};
    ASSERT_EQ(m_engine.Transact(193, "", response), 2);
    m_device->SetConnected(false);
    const int asked = m_device->ConnectedAsked();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(m_device->ConnectedAsked() - asked, 2);
    m_device->SetConnected(true);
    EXPECT_TRUE(m_device->WaitForReadInFlight(1000));
}

// A read left over from a failed exchange brings the next request's answer while that request's
// write is still going out (the test double holds the write until the answer is decoded). The
// thread has then decided for that frame, and must not read on with nothing outstanding: that
// would cost a pipe reset every 3 s and end in a re-send request nobody asked for.
TEST_F(LinkEngineTest, AnswerDecodedBeforeItsWriteReturnsLeavesTheThreadIdle) {
    std::vector<Responder> replies = GiveUpThenSilence();
    replies.push_back(Good("NEW"));
    Start(replies);
    std::mutex mutex;
    std::condition_variable cv;
    bool decoded = false;
    m_engine.SetTrace([&](std::string_view line) {
        if (line.find("< ") != std::string_view::npos &&
            line.find(" good") != std::string_view::npos) {
            std::lock_guard lock(mutex);
            decoded = true;
            cv.notify_all();
        }
    });
    const int answered = static_cast<int>(replies.size()) - 1;
    m_device->SetWriteHook([&](int index) {
        if (index == answered) {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return decoded; });
        }
    });
    Link();
    OBXResponse response{};
    ASSERT_EQ(m_engine.Transact(193, "", response), 2);
    ASSERT_TRUE(m_device->WaitForReadInFlight(5000));

    EXPECT_EQ(m_engine.Transact(193, "", response), 0);
    EXPECT_STREQ(response.data, "NEW");
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(decoded);
    }
    EXPECT_FALSE(m_device->WaitForReadInFlight(500));
}

}  // namespace
