/*
 * Drives the simulated device as a host would: bytes go in through the OUT pipe, and what comes
 * back on the IN pipe is compared with the expected transfers. Write and Drain carry the ordinary
 * exchange; with no latency set an answer is due as soon as the write returns, so those tests need
 * no waiting. Table tests give each case a new device, whereas the scripts run all their steps on
 * one, because later steps rely on what earlier ones left. The remaining tests set knobs, break
 * pipes, reset the port or restart from a state file, and then check what survived.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "devsim/device/device.h"
#include "devsim/knobs.h"
#include "obx_bytes.h"

namespace {

using devsim::Device;
using namespace devsim_test;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kOut = devsim::kEndpointOut;
constexpr uint8_t kIn = devsim::kEndpointIn;

std::string Printable(const Bytes& b) {
    std::string out;
    // Two digits, a blank and the terminating NUL.
    char hex[4];
    for (uint8_t c : b) {
        std::snprintf(hex, sizeof(hex), "%02X ", c);
        out += hex;
    }
    return out;
}

// Returns void because the ASSERT macros require it. A failed one leaves only this helper, and the
// calling test goes on.
void Write(Device& d, const Bytes& transfer) {
    const auto r = d.BulkOut(kOut, transfer.data(), transfer.size());
    ASSERT_EQ(r.status, devsim::kStatusOk);
    ASSERT_EQ(r.moved, transfer.size());
}

void WriteAll(Device& d, const std::vector<Bytes>& transfers) {
    for (const Bytes& t : transfers) {
        Write(d, t);
    }
}

// Every IN transfer that is due now; with no latency set, answers are due at once.
std::vector<Bytes> Drain(Device& d) {
    std::vector<Bytes> out;
    for (;;) {
        Device::InResult r = d.TryBulkIn(kIn, 256);
        // Not done means that nothing is due now; an answer still held back by a latency is not
        // waited for.
        if (!r.done) {
            return out;
        }
        // EXPECT rather than ASSERT, since this function returns a value. A transfer that failed
        // is still added to the list.
        EXPECT_EQ(r.status, devsim::kStatusOk);
        out.push_back(std::move(r.data));
    }
}

// Joins the transfers, so a test that uses it does not depend on how the device splits its output.
std::string DrainText(Device& d) {
    std::string text;
    for (const Bytes& b : Drain(d)) {
        text.append(b.begin(), b.end());
    }
    return text;
}

// Works on a copy and leaves the checksum as it was, so the one changed byte is the frame's only
// fault.
Bytes WithByte(Bytes b, std::size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// ------------------------------------------------------------------ framing

struct FrameCase {
    const char* name;
    std::vector<Bytes> transfers;
    std::vector<Bytes> expected;  // IN transfers, in order
};

TEST(DevsimFrames, AnswersEachWriteAsTheTableSays) {
    // The smallest frame, ten bytes: 01, LEN, SEQ, command, 05, four checksum digits, 03. LEN 0x24
    // is 0x20 plus the four bytes from LEN to 05. Their sum, 0x24 + 0x21 + 0xC1 + 0x05 = 0x10B, is
    // sent as 30 31 30 3B, one hex digit per byte on top of 0x30.
    const Bytes diag = Request(0x21, 193);
    const std::string longUrl =
        "0,https://fiskal.example.test:8449/FiskalizacijaService/" + std::string(40, 'x');
    // 96 characters of data and 10 bytes of framing make 106 bytes, so the case below needs four
    // transfers: 32, 32, 32 and 10 bytes.
    const Bytes load = Request(0x30, 238, longUrl);
    // A data byte 0x03 that happens to end a 32-byte transfer is not the end of the frame.
    std::string etxInside = "0,https://" + std::string(17, 'a') + "\x03" + "bcdef";
    const Bytes etxFrame = Request(0x31, 238, etxInside);
    // An empty expected list demands silence. A broken frame costs exactly one NAK even when it is
    // spread over two transfers, so its tail must not be answered as a second bad frame.
    const std::vector<FrameCase> cases = {
        {"reference frame for 193",
         {{0x01, 0x24, 0x21, 0xC1, 0x05, 0x30, 0x31, 0x30, 0x3B, 0x03}},
         {{0x01, 0x2F, 0x21, 0xC1, 'P',  'A',  'S',  'S',  0x04, 0,   0,
           0,    0,    0,    0,    0x05, 0x30, 0x32, 0x35, 0x31, 0x03}}},
        {"SEQ 0x80 echoed", {Request(0x80, 193)}, {Response(0x80, 193, "PASS")}},
        {"SEQ 0x20 echoed", {Request(0x20, 193)}, {Response(0x20, 193, "PASS")}},
        {"bad checksum", {WithByte(diag, 6, diag[6] ^ 0x01)}, {kNak}},
        {"LEN one too large", {WithByte(diag, 1, 0x25)}, {kNak}},
        {"LEN one too small", {WithByte(Request(0x21, 193, "A"), 1, 0x24)}, {kNak}},
        {"LEN one too small, over two transfers",
         Chunks(WithByte(Request(0x21, 193, "AB"), 1, 0x25), 8),
         {kNak}},
        {"LEN below any frame", {WithByte(diag, 1, 0x10)}, {kNak}},
        {"no ETX", {WithByte(diag, 9, 0x04)}, {kNak}},
        {"ENQ moved", {WithByte(diag, 4, 0x06)}, {kNak}},
        {"bytes outside a frame are not answered", {Text("ver\r"), Text("$$$")}, {}},
        {"bad frame, then a good one",
         {WithByte(diag, 7, '?'), Request(0x22, 193)},
         {kNak, Response(0x22, 193, "PASS")}},
        {"frame over 32-byte transfers, then its read-back",
         {Chunks(load, 32)[0], Chunks(load, 32)[1], Chunks(load, 32)[2], Chunks(load, 32)[3],
          Request(0x32, 192)},
         {Response(0x30, 238), Response(0x32, 192, longUrl.substr(2))}},
        {"frame one byte per transfer", Chunks(diag, 1), {Response(0x21, 193, "PASS")}},
        {"two frames in one transfer",
         {Concat({Request(0x21, 193), Request(0x22, 236)})},
         {Response(0x21, 193, "PASS"), Response(0x22, 236)}},
        {"ETX as data at a transfer's end", Chunks(etxFrame, 32), {Response(0x31, 238)}},
        {"unknown command", {Request(0x21, 0x42, "x")}, {Response(0x21, 0x42, "", 0x20)}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so half a frame or an open mode cannot leak into the next.
        Device device;
        WriteAll(device, c.transfers);
        const std::vector<Bytes> got = Drain(device);
        // Fatal, because the loop below uses the index of `got` on `expected` as well.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i], c.expected[i]) << "transfer " << i << ": " << Printable(got[i]);
        }
    }
}

// A LEN that claims more than was sent must not swallow the next frame.
TEST(DevsimFrames, OversizedLenCostsOneNakAndTheNextFrameIsAnswered) {
    Device device;
    // The true LEN would be 0x24 + 4. With 20 more it promises 34 bytes where 14 are sent; the
    // next frame adds only 10, so a device that waited for the full count would answer neither.
    const Bytes lying = WithByte(Request(0x21, 193, "ABCD"), 1, 0x24 + 4 + 20);
    WriteAll(device, Chunks(lying, 32));
    Write(device, Request(0x22, 193));
    EXPECT_EQ(Drain(device), (std::vector<Bytes>{kNak, Response(0x22, 193, "PASS")}));
    // The refused frame is counted too.
    EXPECT_EQ(device.FramesReceived(), 2);
}

// ------------------------------------------------------------------ commands

struct Step {
    uint8_t cmd;
    std::string arg;
    std::string reply;
    // First status byte of the expected answer: 0 when the command is accepted, 0x20 when it is
    // refused.
    uint8_t status0;
};

TEST(DevsimCommands, CertificateSlotsUrlAndDiagnosticFollowTheScript) {
    const std::string oib = "12345678901";
    const std::string url = "https://fiskal.example.test:8449/FiskalizacijaService";
    // The order matters, as each step builds on the slots, URL and load state before it. The
    // number in a line's argument is a byte offset: "A1" with its CR LF takes 4 bytes, so the
    // second line goes to 4 and the third to 8. Commands 230, 232 and 234 write the root, client
    // and key slots, and the command after each asks for that slot's check record.
    const std::vector<Step> script = {
        {193, "", "PASS", 0},
        {230, oib + ",0,A1", "", 0x20},  // no load open yet
        {231, "", "", 0x20},             // nothing stored
        {236, "", "", 0},
        {230, oib + ",0,A1", "", 0},
        {230, oib + ",4,B2", "", 0},
        // Check records: MD5 of "A1\r\nB2\r\n" and of "X\r\n", computed with md5sum.
        {231, "", oib + ",2A935AEF96BA1466F5F3EBE96B7B9E15", 0},
        {232, oib + ",0,X", "", 0},
        {233, "", oib + ",AF2F1F9437740D350345348CB663809C", 0},
        // Lines land by offset, whatever order they come in: "A1\r\nB2\r\nC3\r\n".
        {234, oib + ",0,A1", "", 0},
        {234, oib + ",8,C3", "", 0},
        {234, oib + ",4,B2", "", 0},
        {235, "", oib + ",8534F6149DED9A6C74D9BFB6FD529DF6", 0},
        {234, oib + ",zero,X", "", 0x20},
        {234, "no commas", "", 0x20},
        {234, ",0,X", "", 0x20},
        {234, oib + ",0," + std::string(129, 'L'), "", 0x20},
        {234, oib + ",-4,X", "", 0x20},
        // Offset 0 starts the slot afresh.
        {230, oib + ",0,X", "", 0},
        {231, "", oib + ",AF2F1F9437740D350345348CB663809C", 0},
        {237, "", "", 0},
        {232, oib + ",0,Y", "", 0x20},  // load closed again
        {238, "0," + url, "", 0},
        {192, "", url, 0},
        {238, url, "", 0x20},  // without the leading "0,"
        {192, "", url, 0},
        {0x42, "", "", 0x20},
    };
    Device device;
    // Advances with every step, so an answer left over from an earlier step cannot pass for the
    // current one.
    uint8_t seq = 0x21;
    for (const Step& s : script) {
        SCOPED_TRACE("command " + std::to_string(s.cmd) + " \"" + s.arg + "\"");
        Write(device, Request(seq, s.cmd, s.arg));
        // Comparing the whole list also catches a second, unwanted answer.
        EXPECT_EQ(Drain(device), (std::vector<Bytes>{Response(seq, s.cmd, s.reply, s.status0)}));
        ++seq;
    }
    // The refused steps left no trace: the client slot still holds X although Y was sent after the
    // load was closed, and the URL is the one sent with the leading "0,".
    EXPECT_EQ(device.SlotText(devsim::kSlotRoot), "X\r\n");
    EXPECT_EQ(device.SlotText(devsim::kSlotClient), "X\r\n");
    EXPECT_EQ(device.SlotText(devsim::kSlotKey), "A1\r\nB2\r\nC3\r\n");
    EXPECT_EQ(device.Url(), url);
    EXPECT_FALSE(device.LoadOpen());
}

// The certificate loader's failure knobs: each acts on exactly what it names.
TEST(DevsimCommands, LoaderKnobsRefuseALineSpoilADigestAndAnswerAnotherUrl) {
    const std::string oib = "12345678901";
    Device device;
    // ApplyKnob reports a refusal as a non-empty text and success as an empty one.
    for (const char* wrong : {"refuseline 234", "refuseline x 1", "baddigest 235 maybe",
                              "urlanswer", "urlanswer off extra", "detachafter 1"}) {
        EXPECT_NE(devsim::ApplyKnob(device, nullptr, wrong), "") << wrong;
    }
    // The 2 counts lines of command 234 alone: the 232 line sent before them does not use it up.
    // The URL is the rest of the knob's text, blank included.
    for (const char* knob : {"refuseline 234 2", "baddigest 233 on", "urlanswer on https://a b"}) {
        EXPECT_EQ(devsim::ApplyKnob(device, nullptr, knob), "") << knob;
    }
    const std::vector<Step> script = {
        {236, "", "", 0},
        {232, oib + ",0,X", "", 0},
        {233, "", oib + ",AF2F1F9437740D350345348CB6638090", 0},  // last digit spoilt
        {234, oib + ",0,A1", "", 0},
        {234, oib + ",4,B2", "", 0x20},  // the second key line
        {234, oib + ",4,B2", "", 0},     // refused once only
        {238, "0,https://stored", "", 0},
        {192, "", "https://a b", 0},
    };
    uint8_t seq = 0x21;
    for (const Step& s : script) {
        SCOPED_TRACE("command " + std::to_string(s.cmd) + " \"" + s.arg + "\"");
        Write(device, Request(seq, s.cmd, s.arg));
        EXPECT_EQ(Drain(device), (std::vector<Bytes>{Response(seq, s.cmd, s.reply, s.status0)}));
        ++seq;
    }
    // The urlanswer knob changes what 192 reports, not what 238 stored.
    EXPECT_EQ(device.Url(), "https://stored");
    // The refused line is listed as well, hence three times 234.
    EXPECT_EQ(device.Commands(), (std::vector<uint8_t>{236, 232, 233, 234, 234, 234, 238, 192}));
}

// Checks the digest apart from the device, so a wrong check record can be told from a wrong slot.
// The digits are upper case, as in the answers to 231, 233 and 235.
TEST(DevsimCommands, Md5HexMatchesTheRfcVectors) {
    EXPECT_EQ(devsim::Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(devsim::Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

// ------------------------------------------------------------------ direct mode

struct RawStep {
    Bytes transfer;
    // Plain text, because the module's replies carry no frame; an empty string demands silence.
    std::string reply;
    bool openAfter;
};

TEST(DevsimDirectMode, ModuleDialogueAndQuitMarkerFollowTheScript) {
    const std::string version =
        "wifly-EZX Ver: 4.41 Build: r1057, Jan 17 2014 10:23:54 on RN-171\r\n<4.41>";
    const auto frameText = [](uint8_t seq, uint8_t cmd, std::string_view data) {
        const Bytes r = Response(seq, cmd, data);
        // Built from the iterators, since a response holds zero status bytes at which a C string
        // would end.
        return std::string(r.begin(), r.end());
    };
    // Both markers may be split over transfers. "$$" gets no answer until the third '$' arrives,
    // and "QUI" is held back until the next bytes decide: TTT closes direct mode, while QUX goes
    // to the module whole. In the last step the bytes after the marker, in the same transfer, are
    // already read as a frame.
    const std::vector<RawStep> script = {
        {Text("ver\r"), "", false},  // closed: the device drops it
        {Request(0x21, 213), frameText(0x21, 213, ""), true},
        {Text("ver\r"), "", true},  // module still in data mode
        {Text("$$"), "", true},
        {Text("$"), "CMD\r\n", true},
        {Text("ver\r"), version, true},
        {Text("\r"), "<4.41>", true},
        {Text("QUX\r"), "ERR: ?-Cmd\r\n<4.41>", true},  // a false start reaches the module
        {Text("QUI"), "", true},
        {Text("TTT"), "", false},
        {Request(0x22, 193), frameText(0x22, 193, "PASS"), false},
        {Request(0x23, 213), frameText(0x23, 213, ""), true},
        {Text("$$$"), "CMD\r\n", true},  // ending direct mode ended command mode
        // Had "QUITTT" reached the module, this line would read "QUITTTver".
        {Text("ver\r"), version, true},
        {Concat({Text("QUITTT"), Request(0x24, 193)}), frameText(0x24, 193, "PASS"), false},
    };
    Device device;
    int step = 0;
    for (const RawStep& s : script) {
        SCOPED_TRACE("step " + std::to_string(step++));
        Write(device, s.transfer);
        EXPECT_EQ(DrainText(device), s.reply);
        // Checked after each step to pin down the very transfer that opens or closes the mode:
        // "QUI" leaves it open, "TTT" closes it.
        EXPECT_EQ(device.DirectModeOpen(), s.openAfter);
    }
}

// ------------------------------------------------------------------ knobs

struct KnobCase {
    const char* name;
    std::function<void(Device&)> knob;
    std::vector<Bytes> transfers;
    std::vector<Bytes> expected;
    // What FramesReceived must report: refused and unanswered frames count, raw text such as "$$$"
    // does not.
    int frames;
};

TEST(DevsimKnobs, FrameKnobsActAsTheTableSays) {
    // In the failed 213 case the "$$$" is the probe: had direct mode opened, the module would have
    // answered CMD.
    const std::vector<KnobCase> cases = {
        {"NAK the next two frames",
         [](Device& d) { d.NakNextFrames(2); },
         {Request(0x21, 193), Request(0x22, 193), Request(0x23, 193)},
         {kNak, kNak, Response(0x23, 193, "PASS")},
         3},
        {"silent takes frames and answers nothing",
         [](Device& d) { d.SetSilent(true); },
         {Request(0x21, 193), Request(0x22, 213), Text("$$$")},
         {},
         2},
        {"failed 193 keeps its text",
         [](Device& d) { d.FailCommand(193, true); },
         {Request(0x21, 193)},
         {Response(0x21, 193, "PASS", 0x20)},
         1},
        {"failed 213 opens nothing",
         [](Device& d) { d.FailCommand(213, true); },
         {Request(0x21, 213), Text("$$$")},
         {Response(0x21, 213, "", 0x20)},
         1},
        {"failing one command leaves others",
         [](Device& d) { d.FailCommand(192, true); },
         {Request(0x21, 193)},
         {Response(0x21, 193, "PASS")},
         1},
        {"diagnostic text",
         [](Device& d) { d.SetDiagnosticText("FAIL"); },
         {Request(0x21, 193)},
         {Response(0x21, 193, "FAIL")},
         1},
    };
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        Device device;
        // Set before the first transfer, so that frame is already affected.
        c.knob(device);
        WriteAll(device, c.transfers);
        EXPECT_EQ(Drain(device), c.expected);
        EXPECT_EQ(device.FramesReceived(), c.frames);
    }
}

TEST(DevsimKnobs, CorruptedChecksumHitsOnlyTheNextResponse) {
    Device device;
    device.CorruptNextBcc(1);
    Write(device, Request(0x21, 193));
    Write(device, Request(0x22, 193));
    const std::vector<Bytes> got = Drain(device);
    ASSERT_EQ(got.size(), 2u);
    const Bytes good = Response(0x21, 193, "PASS");
    ASSERT_EQ(got[0].size(), good.size());
    // A frame ends in four checksum digits and 03, five bytes in all. In this 21-byte answer the
    // digits are at 16 to 19; only they may differ.
    const std::size_t bcc = good.size() - 5;
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + bcc, got[0].begin()));
    EXPECT_NE(Bytes(got[0].begin() + bcc, got[0].end() - 1),
              Bytes(good.begin() + bcc, good.end() - 1));
    EXPECT_EQ(got[0].back(), 0x03);
    EXPECT_EQ(got[1], Response(0x22, 193, "PASS"));
}

TEST(DevsimKnobs, LatencyHoldsTheAnswerBack) {
    Device device;
    device.SetLatencyMs(300);
    // Taken before the write, so the measured time cannot come out shorter than the latency.
    const auto start = Clock::now();
    Write(device, Request(0x21, 193));
    const Device::InResult early = device.TryBulkIn(kIn, 256);
    EXPECT_FALSE(early.done);
    // An answer that exists but is held back has a due time, which tells it apart from no answer
    // at all.
    ASSERT_TRUE(early.nextDue.has_value());
    const Device::InResult r = device.BulkIn(kIn, 256, 10000);
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.data, Response(0x21, 193, "PASS"));
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    // Well below the read's 10-second limit, so the read must have returned when the answer fell
    // due and not at its timeout.
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
}

TEST(DevsimKnobs, BusyDeviceSendsSynEverySecondThenAnswersOnce) {
    Device device;
    device.SetSynForMs(1500);
    const auto start = Clock::now();
    Write(device, Request(0x21, 193));
    std::vector<std::pair<Bytes, Clock::duration>> got;
    // 1500 ms of being busy gives two SYNs, the second no sooner than 1000 ms after the start, and
    // then the answer, no sooner than 1500 ms.
    for (int i = 0; i < 3; ++i) {
        Device::InResult r = device.BulkIn(kIn, 256, 10000);
        ASSERT_TRUE(r.done);
        got.emplace_back(std::move(r.data), Clock::now() - start);
    }
    EXPECT_EQ(got[0].first, kSyn);
    EXPECT_EQ(got[1].first, kSyn);
    EXPECT_EQ(got[2].first, Response(0x21, 193, "PASS"));
    EXPECT_GE(got[1].second, std::chrono::milliseconds(1000));
    EXPECT_GE(got[2].second, std::chrono::milliseconds(1500));
    EXPECT_LT(got[2].second, std::chrono::milliseconds(6000));
    // Busy applies to one response only.
    Write(device, Request(0x22, 193));
    EXPECT_EQ(Drain(device), std::vector<Bytes>{Response(0x22, 193, "PASS")});
}

// ------------------------------------------------------------------ pipe faults

TEST(DevsimPipes, InjectedFailuresMoveNothingOnEitherPipe) {
    Device device;
    device.FailNextTransfers(kOut, 2);
    const Bytes frame = Request(0x21, 193);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto r = device.BulkOut(kOut, frame.data(), frame.size());
        EXPECT_EQ(r.status, devsim::kStatusFailed);
        EXPECT_EQ(r.moved, 0u);
    }
    Write(device, frame);  // the retry goes through, the failed copies left no trace
    device.FailNextTransfers(kIn, 1);
    const Device::InResult failed = device.TryBulkIn(kIn, 256);
    // An injected failure completes the read with an error but does not use up the answer, which
    // the next read still gets.
    EXPECT_TRUE(failed.done);
    EXPECT_EQ(failed.status, devsim::kStatusFailed);
    EXPECT_EQ(Drain(device), std::vector<Bytes>{Response(0x21, 193, "PASS")});
    EXPECT_EQ(device.FramesReceived(), 1);

    const std::vector<Device::Transfer> log = device.Transfers();
    // Drain's last read, which found nothing due, leaves no entry in the log.
    ASSERT_EQ(log.size(), 5u);  // 3 OUT, the failed IN, the answer
    const int32_t expected[] = {devsim::kStatusFailed, devsim::kStatusFailed, 0,
                                devsim::kStatusFailed, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].status, expected[i]) << "transfer " << i;
    }
    EXPECT_EQ(log[2].moved, frame.size());
    EXPECT_EQ(log[4].moved, Response(0x21, 193, "PASS").size());
}

// Failures can start part-way through a write: the first chunk goes, the next ones fail.
TEST(DevsimPipes, InjectedFailuresCanWaitForGoodTransfersFirst) {
    Device device;
    // Two failures, after one transfer that goes through.
    device.FailNextTransfers(kOut, 2, 1);
    // No frame starts in these bytes, so they bring no answer and the reads below see only the two
    // real ones.
    const Bytes chunk(32, 'x');
    const int32_t expected[] = {0, devsim::kStatusFailed, devsim::kStatusFailed, 0};
    for (int32_t status : expected) {
        EXPECT_EQ(device.BulkOut(kOut, chunk.data(), chunk.size()).status, status);
    }

    Write(device, Request(0x21, 193));
    Write(device, Request(0x22, 193));
    device.FailNextTransfers(kIn, 1, 1);
    const Device::InResult first = device.TryBulkIn(kIn, 256);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.data, Response(0x21, 193, "PASS"));
    // The failure falls between two answers, and the second must still come out whole on the next
    // read.
    EXPECT_EQ(device.TryBulkIn(kIn, 256).status, devsim::kStatusFailed);
    EXPECT_EQ(device.TryBulkIn(kIn, 256).data, Response(0x22, 193, "PASS"));
}

TEST(DevsimPipes, StallHoldsUntilClearHalt) {
    for (const uint8_t endpoint : {kOut, kIn}) {
        SCOPED_TRACE(endpoint == kOut ? "OUT" : "IN");
        Device device;
        device.StallPipe(endpoint);
        const Bytes frame = Request(0x21, 193);
        // Several attempts, because a stall does not wear off with use as a counted failure does.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int32_t status = endpoint == kOut
                                       ? device.BulkOut(kOut, frame.data(), frame.size()).status
                                       : device.TryBulkIn(kIn, 256).status;
            EXPECT_EQ(status, devsim::kStatusStall);
        }
        EXPECT_TRUE(device.Halted(endpoint));
        EXPECT_TRUE(device.ClearHalt(endpoint));
        EXPECT_FALSE(device.Halted(endpoint));
        EXPECT_EQ(device.ClearHalts(endpoint), 1);
        Write(device, frame);
        // Exactly one answer: on the OUT pipe the same frame was also offered three times during
        // the stall, and none of those copies may have been taken.
        EXPECT_EQ(Drain(device), std::vector<Bytes>{Response(0x21, 193, "PASS")});
    }
}

TEST(DevsimPipes, PortResetReturnsToPowerOnButKeepsWhatWasStored) {
    Device device;
    Write(device, Request(0x21, 238, "0,https://kept.example.test"));
    Write(device, Request(0x22, 213));
    Write(device, Text("$$$"));
    Drain(device);
    device.SetLatencyMs(60000);
    Write(device, Text("ver\r"));  // module answer now pending for a minute
    device.StallPipe(kIn);
    // Affects later answers; the one above was queued under the old latency.
    device.SetLatencyMs(0);

    device.PortReset();

    EXPECT_EQ(device.PortResets(), 1);
    EXPECT_FALSE(device.DirectModeOpen());
    EXPECT_FALSE(device.Halted(kIn));
    const Device::InResult nothing = device.TryBulkIn(kIn, 256);
    EXPECT_FALSE(nothing.done);
    // No due time either: the pending answer is gone, not merely a minute away. `done` alone would
    // be false in both cases.
    EXPECT_FALSE(nothing.nextDue.has_value());
    EXPECT_EQ(device.Url(), "https://kept.example.test");
    // Half a frame before the reset does not glue onto the next one.
    const Bytes cut = Request(0x23, 193);
    // The first five bytes, up to and including 05, without checksum or end.
    Write(device, Bytes(cut.begin(), cut.begin() + 5));
    device.PortReset();
    Write(device, Request(0x24, 213));
    Write(device, Text("ver\r"));  // module back in data mode: no answer
    // One answer proves two things: the cut frame was forgotten, and so was the command mode that
    // "$$$" had entered before the first reset.
    EXPECT_EQ(Drain(device), std::vector<Bytes>{Response(0x24, 213)});
}

TEST(DevsimPipes, PortResetCanLeaveTheDirectModeOpen) {
    Device device;
    EXPECT_EQ(devsim::ApplyKnob(device, nullptr, "keeppass on"), "");
    Write(device, Request(0x21, 213));
    Write(device, Text("$$$"));
    Drain(device);
    device.PortReset();
    EXPECT_TRUE(device.DirectModeOpen());
    Write(device, Text("ver\r"));  // still in command mode
    const std::vector<Bytes> reply = Drain(device);
    ASSERT_FALSE(reply.empty());
    // Only the start of the version text is compared, enough to show that the module took the line
    // as a command.
    EXPECT_EQ(std::string(reply[0].begin(), reply[0].begin() + 5), "wifly");

    EXPECT_EQ(devsim::ApplyKnob(device, nullptr, "keeppass off"), "");
    // With the knob off again, the next reset closes the mode that the previous one left open.
    device.PortReset();
    EXPECT_FALSE(device.DirectModeOpen());
    EXPECT_NE(devsim::ApplyKnob(device, nullptr, "keeppass maybe"), "");
}

// The module's output comes back only while direct mode is open: what it had not sent when
// "QUITTT" arrived is dropped, unless the knob keeps it.
TEST(DevsimPipes, QuitDropsModuleOutputNotYetSent) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keepstale on" : "keepstale off");
        Device device;
        EXPECT_EQ(devsim::ApplyKnob(device, nullptr, keep ? "keepstale on" : "keepstale off"), "");
        Write(device, Request(0x21, 213));
        Write(device, Text("$$$"));
        Drain(device);
        // Holds the module's answer back for 200 ms, so it is still unsent when QUITTT arrives in
        // the same transfer.
        device.ModuleKnob("delay 200");
        Write(device, Text("ver\rQUITTT"));
        EXPECT_FALSE(device.DirectModeOpen());
        // Waits five times the module's delay, so a missing answer was dropped and is not just
        // late.
        const Device::InResult late = device.BulkIn(kIn, 256, 1000);
        EXPECT_EQ(late.done, keep);
        if (keep) {
            EXPECT_EQ(std::string(late.data.begin(), late.data.begin() + 5), "wifly");
        }
    }
}

// ------------------------------------------------------------------ state and log

TEST(DevsimState, CertificatesAndUrlSurviveARestart) {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("devsim-state-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "state").string();
    {
        // The block destroys this device before the second one opens the same file.
        Device device(path);
        EXPECT_EQ(device.StateError(), "");
        Write(device, Request(0x21, 236));
        Write(device, Request(0x22, 232, "12345678901,0,-----BEGIN CERTIFICATE-----"));
        // The header line has 27 characters and its CR LF adds two, so the next line starts at 29.
        Write(device, Request(0x23, 232, "12345678901,29,MIIB"));
        Write(device, Request(0x24, 238, "0,https://state.example.test/x y"));
    }
    {
        Device device(path);
        EXPECT_EQ(device.StateError(), "");
        EXPECT_EQ(device.SlotText(devsim::kSlotClient), "-----BEGIN CERTIFICATE-----\r\nMIIB\r\n");
        EXPECT_EQ(device.Url(), "https://state.example.test/x y");
        Write(device, Request(0x21, 233));
        const std::vector<Bytes> got = Drain(device);
        ASSERT_EQ(got.size(), 1u);
        // The data starts after four bytes (01, LEN, SEQ, command), and the number has 11 digits,
        // so the comma is at index 15.
        EXPECT_EQ(got[0][4 + 11], ',');  // OIB kept with the lines
    }
    std::ofstream(path) << "not a state file\n";
    // Unreadable content is reported through StateError.
    EXPECT_NE(Device(path).StateError(), "");
    std::filesystem::remove_all(dir);
}

TEST(DevsimLog, TrafficLogShowsHexOfBothDirectionsUntilSwitchedOff) {
    Device device;
    std::mutex mu;
    std::vector<std::string> lines;
    device.SetTrafficLog([&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
    });
    Write(device, Request(0x21, 193));
    Drain(device);
    auto contains = [&](const std::string& needle) {
        std::lock_guard lock(mu);
        for (const std::string& l : lines) {
            // Looks for the hex anywhere in a line, so whatever else the log puts there does not
            // matter.
            if (l.find(needle) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // The same bytes as the reference frame and its answer in the framing table, so both
    // directions are logged in full.
    EXPECT_TRUE(contains("01 24 21 C1 05 30 31 30 3B 03"));
    EXPECT_TRUE(contains("01 2F 21 C1 50 41 53 53 04 00 00 00 00 00 00 05 30 32 35 31 03"));
    device.SetTrafficLog(nullptr);
    // Counted after the log is switched off; the exchange that follows must add nothing.
    const std::size_t before = lines.size();
    Write(device, Request(0x22, 193));
    Drain(device);
    EXPECT_EQ(lines.size(), before);
}

}  // namespace
