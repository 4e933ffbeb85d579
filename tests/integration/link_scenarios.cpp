/*
 * Drives the link driver against an emulated device and checks both what the caller gets back and
 * what the device saw on its pipes. Each scenario is a function of a LinkHarness, so one table
 * serves for several ways of reaching the device, and LinkScenarios hands that table out.
 * Scenarios may share one device and one loaded library. Each therefore waits for the connection
 * first, compares counters with values read at its start, and undoes settings such as silence,
 * latency or direct mode before it ends.
 */
#include "link_scenarios.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "devsim/module/module_emulator.h"
#include "kobri/link_engine.h"
#include "obx_interface/obx_interface.h"

namespace link_test {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Sizes of the transfers on one pipe since `mark` (an index into the device's transfer log).
std::vector<uint32_t> Sizes(const devsim::Device& device, std::size_t mark, uint8_t endpoint,
                            bool okOnly = true) {
    std::vector<uint32_t> sizes;
    const auto transfers = device.Transfers();
    for (std::size_t i = mark; i < transfers.size(); ++i) {
        const auto& t = transfers[i];
        // With okOnly, failed transfers are left out and the result shows what arrived. Without it
        // there is an entry for each attempt, so the length of the result counts the attempts.
        if (t.endpoint == endpoint && (!okOnly || t.status == 0)) {
            sizes.push_back(t.moved);
        }
    }
    return sizes;
}

// Adds up the bytes from index 1 to `enq` inclusive, leaving out byte 0, and writes the low 16
// bits as four characters, highest four bits first. Each is '0' plus the value, so 10 to 15 become
// ':' to '?' and not letters. For 0x24, 0x20, 0xC1, 0x05 the sum is 0x10A, which gives "010:".
std::string Bcc(const Bytes& frame, std::size_t enq) {
    unsigned sum = 0;
    for (std::size_t i = 1; i <= enq; ++i) {
        sum += frame[i];
    }
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(static_cast<char>('0' + ((sum >> shift) & 0xF)));
    }
    return out;
}

std::string Md5Upper(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes. An MD5 of 16 bytes thus
    // becomes 32 characters.
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof(two), "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

// Waits until the driver has the device, which an earlier scenario may have reset or plugged in
// again. A failed ASSERT leaves only this helper: the calling scenario records the failure and
// runs on.
void Ready(LinkHarness& h) {
    ASSERT_TRUE(WaitConnected(h.Link(), true));
}

void DiagnosticFrameAndAnswer(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    iKOBRI* link = h.Link();
    const std::size_t mark = device.Transfers().size();
    ASSERT_EQ(link->SendCommand(193, ""), 0);
    int32_t length = -1;
    EXPECT_STREQ(link->GetResponse(&length), "PASS");
    EXPECT_EQ(length, 4);
    // Reading the answer does not use it up, and the length pointer may be null.
    EXPECT_STREQ(link->GetResponse(nullptr), "PASS");

    const Bytes first = device.Frames().back().bytes;
    // Ten bytes for an empty argument: the sequence number is at index 2 and command 193 (0xC1) at
    // 3, the checksum covers indexes 1 to 4 and fills 5 to 8, and 0x03 closes the frame.
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[0], 0x01);
    EXPECT_EQ(first[1], 0x24);
    EXPECT_EQ(first[3], 0xC1);
    EXPECT_EQ(first[4], 0x05);
    EXPECT_EQ(std::string(first.begin() + 5, first.begin() + 9), Bcc(first, 4));
    EXPECT_EQ(first[9], 0x03);
    EXPECT_EQ(Sizes(device, mark, 0x03), std::vector<uint32_t>{10});

    ASSERT_EQ(link->SendCommand(193, ""), 0);
    const uint8_t seq = first[2];
    // The sequence number goes up by one for each command and starts again at 0x20 once it has
    // passed 0x7F: 0x7F is followed by 0x80, and 0x80 by 0x20.
    EXPECT_EQ(device.Frames().back().bytes[2], seq > 0x7F ? 0x20 : seq + 1);
}

void LongRequestGoesOutIn32ByteChunks(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    iKOBRI* link = h.Link();
    // Opens the load that the line below belongs to. It comes before the mark, so its own frame is
    // not among the sizes.
    ASSERT_EQ(link->SendCommand(236, ""), 0);
    const std::string line(100, 'M');
    const std::string argument = "12345678901,0," + line;
    const std::size_t mark = device.Transfers().size();
    ASSERT_EQ(link->SendCommand(232, argument.c_str()), 0);
    // The argument has 14 + 100 = 114 characters and the frame adds 10, which makes 124 bytes:
    // three chunks of 32 and a last one of 28.
    EXPECT_EQ(
        Sizes(device, mark, 0x03),
        (std::vector<uint32_t>{32, 32, 32, static_cast<uint32_t>(argument.size() + 10 - 96)}));
    ASSERT_EQ(link->SendCommand(237, ""), 0);
    EXPECT_EQ(device.SlotText(1), line + "\r\n");
}

// The exchange itself succeeds, but the device sets bit 0x20 in its first status byte. SendCommand
// turns that into -1 and still keeps the text of the answer.
void StatusBitFailsTheCommandButKeepsItsText(LinkHarness& h) {
    Ready(h);
    h.Device().FailCommand(193, true);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), -1);
    const std::string text = h.Link()->GetResponse(nullptr);
    // The status bytes follow the 256-byte text area in the buffer that GetResponse returns, so
    // index 256 is the first of them.
    const uint8_t status0 = static_cast<uint8_t>(h.Link()->GetResponse(nullptr)[256]);
    h.Device().FailCommand(193, false);
    EXPECT_EQ(text, "PASS");
    EXPECT_EQ(status0 & 0x20, 0x20);
}

// Command 213 switches the device to direct mode, where raw bytes pass between the caller and the
// module.
void OpenDirectMode(LinkHarness& h) {
    ASSERT_EQ(h.Link()->SendCommand(213, ""), 0);
    ASSERT_TRUE(h.Device().DirectModeOpen());
}

// These six bytes, written raw, end direct mode. A scenario that opened it has to call this,
// because the module ignores framed commands and the next scenario would fail.
void CloseDirectMode(LinkHarness& h) {
    const uint8_t quit[] = {'Q', 'U', 'I', 'T', 'T', 'T'};
    EXPECT_EQ(h.Link()->WriteRaw(quit, 6), 6);
    EXPECT_FALSE(h.Device().DirectModeOpen());
}

void RawWriteGoesOutInChunksOf32(LinkHarness& h) {
    Ready(h);
    OpenDirectMode(h);
    const std::size_t mark = h.Device().Transfers().size();
    const Bytes data(70, 'a');
    EXPECT_EQ(h.Link()->WriteRaw(data.data(), 70), 70);
    // 70 bytes go out as 32 + 32 + 6 with no framing added. The mark was taken after direct mode
    // opened, so that command's frame is not counted.
    EXPECT_EQ(Sizes(h.Device(), mark, 0x03), (std::vector<uint32_t>{32, 32, 6}));
    CloseDirectMode(h);
}

void SecondChunkFailingThreeTimesStopsAt32(LinkHarness& h) {
    Ready(h);
    OpenDirectMode(h);
    auto& device = h.Device();
    const int halts = device.ClearHalts(0x03);
    const std::size_t mark = device.Transfers().size();
    // Lets one transfer through and fails the next three, so the first chunk arrives and every
    // attempt at the second is lost.
    device.FailNextTransfers(0x03, 3, 1);
    const Bytes data(70, 'b');
    // The result is the number of bytes that did go out and not an error code. The last chunk of 6
    // is not tried.
    EXPECT_EQ(h.Link()->WriteRaw(data.data(), 70), 32);
    EXPECT_EQ(Sizes(device, mark, 0x03), std::vector<uint32_t>{32});
    // One good transfer and three failed ones. Each failure is followed by one clearing of the
    // halt, hence 3 below.
    EXPECT_EQ(Sizes(device, mark, 0x03, false).size(), 4u);
    EXPECT_EQ(device.ClearHalts(0x03) - halts, 3);
    CloseDirectMode(h);
}

void RawReadReturnsModuleOutputOrWaits100Ms(LinkHarness& h) {
    Ready(h);
    OpenDirectMode(h);
    uint8_t buffer[132];
    auto start = Clock::now();
    // With nothing to read, ReadRaw waits about 100 ms and returns 0, which is not an error.
    EXPECT_EQ(h.Link()->ReadRaw(buffer, sizeof(buffer)), 0);
    const long waited = MsSince(start);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 1500);

    const uint8_t command[] = {'$', '$', '$'};
    ASSERT_EQ(h.Link()->WriteRaw(command, 3), 3);
    std::string reply;
    start = Clock::now();
    // The reply may come in pieces, so they are joined until the end of the line shows up. A read
    // without data appends nothing, and the 5 s limit ends the loop if the reply never comes.
    while (reply.find("CMD\r\n") == std::string::npos && MsSince(start) < 5000) {
        const int32_t n = h.Link()->ReadRaw(buffer, sizeof(buffer));
        reply.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(reply, "CMD\r\n");
    CloseDirectMode(h);
}

// Collects raw input until `want` has arrived or 3 s have passed.
std::string ReadRawFor(iKOBRI* link, std::size_t want) {
    std::string reply;
    uint8_t buffer[132];
    const auto start = Clock::now();
    // The last read may bring more than `want`. The surplus is kept, so the callers' comparison of
    // the whole text also catches stray bytes that came with it.
    while (reply.size() < want && MsSince(start) < 3000) {
        const int32_t n = link->ReadRaw(buffer, 128);
        reply.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return reply;
}

// A diagnostic sent while direct mode is open reaches the module, which ignores it, and
// this device's USB reset leaves direct mode open: the exchange fails after three
// time-outs with the receive thread still reading for the last frame's answer. The module's
// reply to the next raw command must reach the raw reader whole.
void RawReplyAfterAFailedExchangeArrivesWhole(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    OpenDirectMode(h);
    device.SetResetKeepsDirectMode(true);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), -1);
    ASSERT_TRUE(device.DirectModeOpen());
    // The failed exchange resets the device, so the connection may have to come back before raw
    // writes can go out.
    Ready(h);
    const uint8_t enter[] = {'$', '$', '$'};
    ASSERT_EQ(h.Link()->WriteRaw(enter, 3), 3);
    EXPECT_EQ(ReadRawFor(h.Link(), 5), "CMD\r\n");
    const uint8_t ver[] = {'v', 'e', 'r', '\r'};
    ASSERT_EQ(h.Link()->WriteRaw(ver, 4), 4);
    const devsim::ModuleEmulator module;  // what the device's own module answers by default
    // The whole reply is the version line, a line end and the prompt. Its length tells ReadRawFor
    // when to stop.
    const std::string version = module.VersionLine() + "\r\n" + module.Prompt();
    EXPECT_EQ(ReadRawFor(h.Link(), version.size()), version);
    // Undone here because the device is shared: a later scenario's reset would otherwise leave
    // direct mode open.
    device.SetResetKeepsDirectMode(false);
    CloseDirectMode(h);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 0);
}

void ThirtyNaksGiveUpWith2(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    const int frames = device.FramesReceived();
    const int resets = device.PortResets();
    device.NakNextFrames(30);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 2);
    // The first sending and one more after each NAK: 1 + 30 = 31. The device does not refuse the
    // last one, yet the command still ends with 2.
    EXPECT_EQ(device.FramesReceived() - frames, 31);
    // One transport reset, which resets the device twice.
    EXPECT_EQ(device.PortResets() - resets, 2);
    Ready(h);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 0);
}

void BadChecksumIsRepairedByAResend(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    const int frames = device.FramesReceived();
    const int resets = device.PortResets();
    device.CorruptNextBcc(1);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 0);
    EXPECT_STREQ(h.Link()->GetResponse(nullptr), "PASS");
    // The frame with the bad checksum and one repeat. That repairs the exchange without a
    // transport reset, so the port reset count stays the same.
    EXPECT_EQ(device.FramesReceived() - frames, 2);
    EXPECT_EQ(device.PortResets(), resets);
}

void SilentDeviceFailsAfterThreeTimeouts(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    const int frames = device.FramesReceived();
    const int resets = device.PortResets();
    device.SetSilent(true);
    const auto start = Clock::now();
    EXPECT_EQ(h.Link()->SendCommand(193, ""), -1);
    // Three time-outs pass before the command gives up, so together they must take at least 9 s.
    EXPECT_GE(MsSince(start), 9000);
    device.SetSilent(false);
    // The first sending and a repeat after each of the three time-outs make 4 frames. The 8 port
    // resets are four transport resets at two each.
    EXPECT_EQ(device.FramesReceived() - frames, 4);
    EXPECT_EQ(device.PortResets() - resets, 8);
    Ready(h);
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 0);
}

void SynStormKeepsTheCallerWaiting(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    const int frames = device.FramesReceived();
    const int resets = device.PortResets();
    // For 7 s the device sends SYN in place of the answer. That must hold off the time-out: the
    // command succeeds late, with a single frame sent and no reset.
    device.SetSynForMs(7000);
    const auto start = Clock::now();
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 0);
    EXPECT_GE(MsSince(start), 7000);
    EXPECT_STREQ(h.Link()->GetResponse(nullptr), "PASS");
    EXPECT_EQ(device.FramesReceived() - frames, 1);
    EXPECT_EQ(device.PortResets(), resets);
}

void DetachDuringAnExchange(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    const int frames = device.FramesReceived();
    // Delays the answer by 1.5 s, which leaves time to unplug while the driver is still waiting
    // for it.
    device.SetLatencyMs(1500);
    // SendCommand blocks until the exchange is over, so it runs on another thread while this one
    // pulls the device out.
    auto result = std::async(std::launch::async, [&] { return h.Link()->SendCommand(193, ""); });
    // The frame has gone out and the driver waits for the answer: the receive thread reads.
    // (The device seeing the frame is not enough: a detach before the write has completed
    // for the driver is a failed write, with a result of its own.)
    EXPECT_TRUE(h.WaitForPendingIn(5000));
    EXPECT_EQ(device.FramesReceived(), frames + 1);
    const auto start = Clock::now();
    h.Detach();
    EXPECT_EQ(result.get(), -1);
    // Three time-outs, each followed by a re-send whose three writes fail, with a pause after
    // each; the device may come back meanwhile (a reset can re-enumerate it), so the exchange
    // does not end sooner.
    const long bound =
        3 * (kobri::kResponseWaitMs + kobri::kWriteAttempts * kobri::kAfterFailedWriteSleepMs);
    const long took = MsSince(start);
    std::printf(
        "[ detach ] the exchange ended %ld ms after the unplug (three time-outs and their failed "
        "re-sends: %ld ms)\n",
        took, bound);
    EXPECT_GE(took, 2 * static_cast<long>(kobri::kResponseWaitMs));
    EXPECT_LE(took, bound + 3000);
    // The answer is empty, so a caller cannot mistake the text of an earlier command for this
    // one's.
    EXPECT_STREQ(h.Link()->GetResponse(nullptr), "");
    EXPECT_FALSE(h.Link()->IsConnected());
    // Only the frame sent before the unplug reached the device; none of the repeats did.
    EXPECT_EQ(device.FramesReceived(), frames + 1);
    device.SetLatencyMs(0);
    h.Attach();
    Ready(h);
    // No frame of the failed exchange went out, so nothing is left to read for.
    EXPECT_FALSE(h.WaitForPendingIn(500));
    EXPECT_EQ(h.Link()->SendCommand(193, ""), 0);
}

void ObxInterfaceFailureRule(LinkHarness& h) {
    Ready(h);
    auto& device = h.Device();
    EXPECT_GT(h.TestConnection(), 0);
    char response[256];
    uint8_t status[8];
    ASSERT_EQ(h.Request(193, "", response, status), 0);
    EXPECT_STREQ(response, "PASS");
    EXPECT_EQ(status[0] & 0x20, 0);

    device.FailCommand(193, true);
    // Unlike SendCommand, Request returns 0 here: the exchange worked, and the caller has to test
    // bit 0x20 in status[0] to learn that the command failed.
    EXPECT_EQ(h.Request(193, "", response, status), 0);
    device.FailCommand(193, false);
    EXPECT_EQ(status[0] & 0x20, 0x20);

    // Each failure with the code the header names for it.
    const int frames = device.FramesReceived();
    const std::string tooLong(220, 'x');
    EXPECT_EQ(h.Request(232, tooLong.c_str(), response, status), OBX_ERR_ARGUMENT);
    // The argument of 220 characters is turned down before anything is sent, and the response is
    // emptied instead of keeping the earlier "PASS".
    EXPECT_EQ(device.FramesReceived(), frames);
    EXPECT_STREQ(response, "");

    device.NakNextFrames(30);
    EXPECT_EQ(h.Request(193, "", response, status), OBX_ERR_REJECTED);
    EXPECT_STREQ(response, "");
    Ready(h);

    // Three writes of three attempts each: the frame never leaves.
    device.FailNextTransfers(0x03, 9);
    EXPECT_EQ(h.Request(193, "", response, status), OBX_ERR_TRANSPORT);
    EXPECT_STREQ(response, "");
    Ready(h);
    ASSERT_EQ(h.Request(193, "", response, status), 0);

    h.Detach();
    // The driver needs a moment to notice the unplug. OBX_ERR_NO_DEVICE is expected only once it
    // reports the device gone.
    ASSERT_TRUE(WaitConnected(h.Link(), false));
    EXPECT_EQ(h.TestConnection(), 0);
    EXPECT_EQ(h.Request(193, "", response, status), OBX_ERR_NO_DEVICE);
    h.Attach();
}

void CertificateSlotAndUrlRoundTrip(LinkHarness& h) {
    Ready(h);
    char response[256];
    uint8_t status[8];
    // Both checks are needed, because Request also returns 0 when the device refuses the command
    // and only sets the status bit. The answer of the latest call stays in `response`.
    const auto ok = [&](uint16_t command, const std::string& argument) {
        return h.Request(command, argument.c_str(), response, status) == 0 &&
               (status[0] & 0x20) == 0;
    };
    const std::string oib = "12345678903";
    ASSERT_TRUE(ok(236, ""));
    // The second field is where the line starts in the finished text, counting two bytes for each
    // line end: the first line has 27 characters, so the next starts at 29, and its 21 characters
    // put the third at 29 + 23 = 52.
    ASSERT_TRUE(ok(232, oib + ",0,-----BEGIN CERTIFICATE-----"));
    ASSERT_TRUE(ok(232, oib + ",29,MIIBszCCAVmgAwIBAgIUe"));
    ASSERT_TRUE(ok(232, oib + ",52,-----END CERTIFICATE-----"));
    const std::string url = "https://cis.example.hr:8449/FiskalizacijaServiceTest";
    // The URL is set while the load is still open. The digest checked below covers only the three
    // lines, so this command must not disturb them.
    ASSERT_TRUE(ok(238, "0," + url));
    ASSERT_TRUE(ok(237, ""));
    ASSERT_TRUE(ok(233, ""));
    const std::string text =
        "-----BEGIN CERTIFICATE-----\r\nMIIBszCCAVmgAwIBAgIUe\r\n-----END CERTIFICATE-----\r\n";
    // The digest is taken over the stored text with the "\r\n" the device puts after each line,
    // although the lines were sent without it.
    EXPECT_EQ(std::string(response), oib + "," + Md5Upper(text));
    ASSERT_TRUE(ok(192, ""));
    EXPECT_EQ(std::string(response), url);
    // A load line outside an open load is refused by the device.
    EXPECT_FALSE(ok(232, oib + ",0,late"));
}

}  // namespace

// Asks every 5 ms. The state is tested before the time, so a limit of 0 still succeeds when the
// state is already right.
bool WaitConnected(iKOBRI* link, bool connected, uint32_t timeoutMs) {
    const auto start = Clock::now();
    while (link->IsConnected() != connected) {
        if (MsSince(start) > static_cast<long>(timeoutMs)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Built on the first call and kept until the program ends, so the reference stays valid. The names
// become parts of test names: they must be unique and use only letters, digits and underscores.
const std::vector<Scenario>& LinkScenarios() {
    static const std::vector<Scenario> scenarios = {
        {"diagnostic_frame_and_answer", DiagnosticFrameAndAnswer},
        {"long_request_goes_out_in_32_byte_chunks", LongRequestGoesOutIn32ByteChunks},
        {"status_bit_fails_the_command_but_keeps_its_text",
         StatusBitFailsTheCommandButKeepsItsText},
        {"raw_write_goes_out_in_chunks_of_32", RawWriteGoesOutInChunksOf32},
        {"second_chunk_failing_three_times_stops_at_32", SecondChunkFailingThreeTimesStopsAt32},
        {"raw_read_returns_module_output_or_waits_100ms", RawReadReturnsModuleOutputOrWaits100Ms},
        {"raw_reply_after_a_failed_exchange_arrives_whole",
         RawReplyAfterAFailedExchangeArrivesWhole},
        {"thirty_naks_give_up_with_2", ThirtyNaksGiveUpWith2},
        {"bad_checksum_is_repaired_by_a_resend", BadChecksumIsRepairedByAResend},
        {"silent_device_fails_after_three_timeouts", SilentDeviceFailsAfterThreeTimeouts},
        {"syn_storm_keeps_the_caller_waiting", SynStormKeepsTheCallerWaiting},
        {"detach_during_an_exchange", DetachDuringAnExchange},
        {"obx_interface_failure_rule", ObxInterfaceFailureRule},
        {"certificate_slot_and_url_round_trip", CertificateSlotAndUrlRoundTrip},
    };
    return scenarios;
}

}  // namespace link_test
