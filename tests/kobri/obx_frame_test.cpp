#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kobri/obx_frame.h"
#include "response_builder.h"

namespace {

using kobri::DecodeResponse;
using kobri::EncodeRequest;
using kobri_test::BccOf;
using kobri_test::BuildResponse;
using kobri_test::Bytes;
using kobri_test::FromHex;

// Turns a refused request (negative length) into an empty vector, so a refusal shows up as a size
// or content mismatch. `seq` stays a reference because callers check how the encoder advances it.
Bytes Encode(uint8_t& seq, uint16_t command, const char* argument) {
    uint8_t tx[kobri::kFrameBufferSize];
    const int32_t length = EncodeRequest(seq, command, argument, tx);
    return length < 0 ? Bytes{} : Bytes(tx, tx + length);
}

TEST(EncodeRequestTest, DiagnosticRequestIsTheDocumentedTenBytes) {
    uint8_t seq = kobri::kInitialSequence;
    // Command 193 is 0xC1. With no argument LEN is 0x24, and 0x24 + 0x21 + 0xC1 + 0x05 = 0x010B,
    // whose nibbles 0, 1, 0, B become 30 31 30 3B when each is added to 0x30.
    EXPECT_EQ(Encode(seq, 193, ""), FromHex("01 24 21 C1 05 30 31 30 3B 03"));
    EXPECT_EQ(seq, 0x21);
}

TEST(EncodeRequestTest, FramesTheArgumentWithLengthAndChecksum) {
    uint8_t seq = 0x40;
    const std::string argument = "12345678901,3,MIIDdzCCAl+gAwIBAgIE";
    const Bytes frame = Encode(seq, 0x1E8, argument.c_str());  // only the low byte goes out
    // The ten extra bytes are SOH, LEN, SEQ and CMD in front, then ENQ, four BCC characters and
    // ETX. For this 34-character argument LEN is 34 + 0x24 = 0x46.
    ASSERT_EQ(frame.size(), argument.size() + 10);
    EXPECT_EQ(frame[0], 0x01);
    EXPECT_EQ(frame[1], argument.size() + 0x24);
    EXPECT_EQ(frame[2], 0x41);
    EXPECT_EQ(frame[3], 0xE8);
    EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 4 + argument.size()), argument);
    const std::size_t enq = 4 + argument.size();
    EXPECT_EQ(frame[enq], 0x05);
    EXPECT_EQ(std::string(frame.begin() + enq + 1, frame.begin() + enq + 5), BccOf(frame, enq));
    EXPECT_EQ(frame.back(), 0x03);
}

TEST(EncodeRequestTest, NullArgumentIsEmpty) {
    uint8_t a = 0x20, b = 0x20;
    EXPECT_EQ(Encode(a, 213, nullptr), Encode(b, 213, ""));
}

TEST(EncodeRequestTest, LongestArgumentFitsAndOneMoreIsRefusedUntouched) {
    const std::string longest(kobri::kMaxRequestData, 'A');
    uint8_t seq = 0x30;
    const Bytes frame = Encode(seq, 232, longest.c_str());
    // 229 bytes less the 10 framing bytes leaves 219 of argument, and 219 + 0x24 = 0xFF. One more
    // character would wrap LEN to 0, which is why the longer argument has to be refused.
    ASSERT_EQ(frame.size(), 229u);
    EXPECT_EQ(frame[1], 0xFF);

    const std::string tooLong(kobri::kMaxRequestData + 1, 'A');
    uint8_t tx[kobri::kFrameBufferSize];
    // The fill pattern makes a write to the start of the buffer visible: a refusal must leave both
    // `tx` and `seq` as they were.
    std::memset(tx, 0xEE, sizeof(tx));
    seq = 0x30;
    EXPECT_EQ(EncodeRequest(seq, 232, tooLong.c_str(), tx), -1);
    EXPECT_EQ(seq, 0x30);
    EXPECT_EQ(tx[0], 0xEE);
}

TEST(SequenceTest, RunsThroughEightyOnceThenWrapsToTwenty) {
    struct Step {
        uint8_t before, after;
    };
    // 0x80 is the last value in the range, so its successor is 0x20. 0xFF lies outside the range
    // and must come back into it instead of wrapping to 0.
    for (const Step& s : {Step{0x20, 0x21}, Step{0x21, 0x22}, Step{0x7E, 0x7F}, Step{0x7F, 0x80},
                          Step{0x80, 0x20}, Step{0xFF, 0x20}}) {
        EXPECT_EQ(kobri::NextSequence(s.before), s.after) << int(s.before);
    }
    // A whole cycle from the initial value visits 0x21..0x80 and 0x20, 97 values in all.
    uint8_t seq = kobri::kInitialSequence;
    int steps = 0;
    // The body has to run before the test, since the start value is also the stop value. 0x20 to
    // 0x80 inclusive is 0x80 - 0x20 + 1 = 97 steps.
    do {
        seq = kobri::NextSequence(seq);
        ++steps;
    } while (seq != kobri::kInitialSequence);
    EXPECT_EQ(steps, 97);
}

// `good` and `matched` are the expected `checksumGood` and `seqMatched`; `text` and `status0` are
// what the record must hold afterwards. They vary independently: a bad checksum can still fill the
// record, and a good stale frame leaves it alone.
struct DecodeCase {
    const char* name;
    Bytes buffer;
    bool good;
    bool matched;
    std::string text;
    uint8_t status0;
};

constexpr uint8_t kSeq = 0x33;

Bytes WithByte(Bytes frame, std::size_t index, uint8_t value) {
    // `frame` is a copy, so the shared `okFrame` stays intact for the other cases.
    frame[index] = value;
    // Keep the BCC right for the modified frame so only the 0x05 rule can make it bad.
    const std::size_t enq = frame.size() - 6;
    const std::string bcc = BccOf(frame, enq);
    std::copy(bcc.begin(), bcc.end(), frame.begin() + enq + 1);
    return frame;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<DecodeCase> DecodeCases() {
    const Bytes okFrame = BuildResponse(kSeq, 0xC1, "PASS", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    Bytes badBcc = okFrame;
    badBcc[badBcc.size() - 2] ^= 0x01;
    Bytes oversizeLen = okFrame;
    oversizeLen[1] = 0xFE;
    const Bytes leadingJunk = Concat(FromHex("30 7F 02"), okFrame);
    const Bytes stale = BuildResponse(kSeq - 1, 0xC1, "OLD", {0x20, 0, 0, 0, 0, 0});
    const Bytes current = BuildResponse(kSeq, 0xC1, "NEW", {0x07, 0, 0, 0, 0, 0});
    Bytes staleBad = stale;
    staleBad[staleBad.size() - 2] ^= 0x01;
    Bytes currentBad = current;
    currentBad[currentBad.size() - 2] ^= 0x01;
    // LEN below 0x2B wraps to a data length of 255, more than a full buffer can hold after SOH.
    Bytes wrappedLen(256, 'Z');
    wrappedLen[0] = 0x01;
    wrappedLen[1] = 0x2A;
    wrappedLen[2] = kSeq;
    wrappedLen[255] = 0x03;
    return {
        {"good", okFrame, true, true, "PASS", 0x00},
        {"failed_status_bit_is_only_copied",
         BuildResponse(kSeq, 0xC1, "ERR", {0x20, 0, 0, 0, 0, 0}), true, true, "ERR", 0x20},
        {"other_command_byte_accepted", BuildResponse(kSeq, 0x07, "x"), true, true, "x", 0},
        {"stale_seq_good_but_untouched", BuildResponse(kSeq - 1, 0xC1, "OLD"), true, false, "", 0},
        {"bad_bcc", badBcc, false, true, "PASS", 0x00},
        {"enq_as_command_byte", WithByte(okFrame, 3, 0x05), false, true, "PASS", 0x00},
        {"enq_in_data", WithByte(okFrame, 5, 0x05), false, true, std::string("P\x05SS"), 0x00},
        {"enq_in_status", WithByte(okFrame, 4 + 4 + 2, 0x05), false, true, "PASS", 0x00},
        {"etx_in_data_is_skipped", WithByte(okFrame, 6, 0x03), true, true, std::string("PA\x03S"),
         0x00},
        {"no_enq_at_all", FromHex("01 2B 33 C1 04 00 00 00 00 00 00 03"), false, true, "", 0},
        {"bcc_cut_short", FromHex("01 2B 33 C1 04 00 00 00 00 00 00 05 30 03"), false, true, "", 0},
        {"len_beyond_received_bytes", oversizeLen, false, false, "", 0},
        {"len_wraps_past_a_full_buffer", wrappedLen, false, false, "", 0},
        {"len_byte_missing", FromHex("01"), false, false, "", 0},
        {"junk_before_soh_skipped", leadingJunk, false, true, "PASS", 0x00},
        // Several frames in one read: each is decoded; the good one with the current SEQ decides.
        {"stale_then_current", Concat(stale, current), true, true, "NEW", 0x07},
        {"current_then_stale", Concat(current, stale), true, true, "NEW", 0x07},
        {"junk_between_frames", Concat(Concat(stale, FromHex("16 30")), current), true, true, "NEW",
         0x07},
        {"stale_then_current_with_bad_bcc", Concat(stale, currentBad), false, true, "NEW", 0x07},
        {"bad_stale_then_good_current", Concat(staleBad, current), true, true, "NEW", 0x07},
        {"two_stale_frames", Concat(stale, stale), true, false, "", 0},
        // A corrupted stream: the current frame's header, cut before its status, then a whole
        // stale frame. The status behind the second header is the stale frame's, not ours.
        {"current_header_then_stale_frame",
         Concat(Bytes(current.begin(), current.begin() + 4 + 3), stale), false, true, "NEW", 0},
    };
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// dumping the buffer.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeResponseTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeResponseTest, FlagAndRecord) {
    const DecodeCase& c = GetParam();
    OBXResponse record;
    // Zeroing first makes an untouched record read as empty text and status 0, which the stale and
    // malformed cases expect.
    std::memset(&record, 0, sizeof(record));
    // An exactly sized heap copy lets AddressSanitizer catch any read past the received bytes.
    auto* buffer = new uint8_t[c.buffer.size()];
    std::copy(c.buffer.begin(), c.buffer.end(), buffer);
    const kobri::DecodeResult result = DecodeResponse(buffer, c.buffer.size(), kSeq, record);
    delete[] buffer;
    EXPECT_EQ(result.checksumGood, c.good);
    EXPECT_EQ(result.seqMatched, c.matched);
    EXPECT_EQ(std::string(record.data), c.text);
    EXPECT_EQ(record.status[0], c.status0);
}

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them unique,
// which limits the `name` strings in the table.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeResponseTest, testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeResponseLimitsTest, LargestResponseLeavesA212CharacterText) {
    std::string data;
    for (int i = 0; i < 212; ++i) {
        // The characters run from '!' (33) to 'z' (122), so no data byte can be taken for a
        // framing byte such as 0x03 or 0x05.
        data.push_back(static_cast<char>('!' + i % 90));
    }
    const Bytes frame = BuildResponse(kSeq, 0xC0, data, {0x40, 0x41, 0x42, 0x43, 0x44, 0x46});
    // 212 data bytes plus 17 framing and status bytes make 229, and 212 + 0x2B = 0xFF.
    ASSERT_EQ(frame.size(), 229u);
    ASSERT_EQ(frame[1], 0xFF);
    OBXResponse record;
    // Starting from 0x5A instead of zero proves that the zeros after the text were written by the
    // decoder.
    std::memset(&record, 0x5A, sizeof(record));
    const auto result = DecodeResponse(frame.data(), frame.size(), kSeq, record);
    EXPECT_TRUE(result.checksumGood);
    EXPECT_EQ(std::string(record.data), data);
    for (std::size_t i = 212; i < sizeof(record.data); ++i) {
        ASSERT_EQ(record.data[i], 0) << i;
    }
    EXPECT_EQ(record.status[5], 0x46);
}

}  // namespace
