/*
 * Checks the pure conversions beneath the USB/IP backend, with no socket or device involved.
 * Structures are encoded into byte arrays, compared with bytes written out by hand and decoded
 * again, because a round trip alone would miss an error that encoder and decoder share. Tables of
 * cases then cover target URLs, status names, completion codes and string descriptors, with
 * malformed and cut-off input next to the good.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "usbhost/status.h"
#include "usbhost/usb_strings.h"
#include "usbhost/usbip_backend.h"
#include "usbhost/usbip_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(UsbipWireTest, ImportRequestIsVersionCodeStatusAndBusId) {
    uint8_t out[usbip::kOpHeaderSize + usbip::kBusIdSize];
    usbip::EncodeOpHeader({usbip::kVersion, usbip::OP_REQ_IMPORT, 0}, out);
    usbip::EncodeBusId("1-1", out + usbip::kOpHeaderSize);
    // Eight header bytes (version, code and status, big-endian) and the three characters of the
    // bus id.
    const Bytes head(out, out + 11);
    EXPECT_EQ(head, (Bytes{0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0, '1', '-', '1'}));
    // The array starts uninitialised, so these zeros must come from EncodeBusId() padding its
    // field to full width.
    for (std::size_t i = 11; i < sizeof(out); ++i) {
        ASSERT_EQ(out[i], 0) << i;
    }
}

TEST(UsbipWireTest, SubmitHeaderFieldsSitAtTheirOffsetsBigEndian) {
    usbip::Header h;
    h.command = usbip::USBIP_CMD_SUBMIT;
    // Four different bytes, so that a swapped byte order shows in the output.
    h.seqnum = 0x01020304;
    h.devid = 0x00010002;
    h.direction = usbip::kDirIn;
    h.ep = 1;
    h.length = 256;
    usbip::EncodeSetup(usbip::ClearHaltSetup(0x81), h.setup);
    uint8_t out[usbip::kHeaderSize];
    usbip::EncodeHeader(h, out);
    // Five 32-bit words: command, sequence number, devid, direction and endpoint.
    EXPECT_EQ(Bytes(out, out + 20),
              (Bytes{0, 0, 0, 1, 1, 2, 3, 4, 0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The length 256 is 0x00000100, which gives 0, 0, 1, 0 in big-endian order.
    EXPECT_EQ(Bytes(out + 24, out + 28), (Bytes{0, 0, 1, 0}));
    // The setup packet keeps USB's little-endian order: CLEAR_FEATURE(ENDPOINT_HALT) on 0x81.
    EXPECT_EQ(Bytes(out + 40, out + 48), (Bytes{0x02, 0x01, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00}));

    const usbip::Header back = usbip::DecodeHeader(out);
    EXPECT_EQ(back.seqnum, h.seqnum);
    EXPECT_EQ(back.length, 256u);
    EXPECT_EQ(usbip::DecodeSetup(back.setup).wIndex, 0x81);
}

TEST(UsbipWireTest, ReturnAndUnlinkHeadersRoundTrip) {
    usbip::Header ret;
    ret.command = usbip::USBIP_RET_SUBMIT;
    ret.seqnum = 7;
    // Negative statuses travel in two's complement: -32 is 0xFFFFFFE0, found at offset 20 below,
    // and must come back signed.
    ret.status = -32;
    ret.length = 17;
    uint8_t out[usbip::kHeaderSize];
    usbip::EncodeHeader(ret, out);
    EXPECT_EQ(Bytes(out + 20, out + 24), (Bytes{0xFF, 0xFF, 0xFF, 0xE0}));
    const usbip::Header r = usbip::DecodeHeader(out);
    EXPECT_EQ(r.status, -32);
    EXPECT_EQ(r.length, 17u);

    usbip::Header unlink;
    unlink.command = usbip::USBIP_CMD_UNLINK;
    // Differs from the number being cancelled, so mixing up the two fields would show.
    unlink.seqnum = 9;
    unlink.unlinkSeqnum = 8;
    usbip::EncodeHeader(unlink, out);
    EXPECT_EQ(usbip::DecodeHeader(out).unlinkSeqnum, 8u);
}

TEST(UsbipWireTest, DeviceInfoRoundTripsAndBoundsItsTexts) {
    usbip::DeviceInfo info;
    // Longer than its field on purpose: 400 characters are cut to 255, leaving index 255 for the
    // terminator at which decoding stops.
    info.path = std::string(400, 'p');
    info.busid = "3-14";
    info.busnum = 3;
    info.devnum = 14;
    info.idVendor = 0x1209;
    info.idProduct = 0x0B10;
    info.bNumInterfaces = 1;
    uint8_t out[usbip::kDeviceInfoSize];
    usbip::EncodeDeviceInfo(info, out);
    EXPECT_EQ(out[255], 0);  // the path is cut, its terminator kept
    const usbip::DeviceInfo back = usbip::DecodeDeviceInfo(out);
    EXPECT_EQ(back.path.size(), 255u);
    EXPECT_EQ(back.busid, "3-14");
    EXPECT_EQ(back.devnum, 14u);
    EXPECT_EQ(back.idProduct, 0x0B10);
    EXPECT_EQ(back.bNumInterfaces, 1);
}

// An expected value of nullopt means that the URL must be refused.
struct UrlCase {
    const char* url;
    std::optional<usbhost::UsbipTarget> expected;
};

// Without a bus id the target is every device the server lists.
TEST(UsbipUrlTest, ParsesHostPortAndBusIdOrRefuses) {
    // The port defaults to 3240 when no colon follows the host, but a colon without digits is
    // refused. Ports 0 and 65536 lie just outside the accepted range. Brackets keep the colons of
    // an IPv6 address apart from the port's; they are dropped from host and kept in url. A bus id
    // may be absent, but not contain a slash or run to 34 characters as in the last row.
    const UrlCase cases[] = {
        {"usbip://127.0.0.1/1-1",
         usbhost::UsbipTarget{"127.0.0.1", 3240, "1-1", "usbip://127.0.0.1/1-1"}},
        {"usbip://localhost:4000/2-1.3",
         usbhost::UsbipTarget{"localhost", 4000, "2-1.3", "usbip://localhost:4000/2-1.3"}},
        {"usbip://[::1]:3241/1-1",
         usbhost::UsbipTarget{"::1", 3241, "1-1", "usbip://[::1]:3241/1-1"}},
        {"usbip://[::1]/1-1", usbhost::UsbipTarget{"::1", 3240, "1-1", "usbip://[::1]/1-1"}},
        {"usbip://host:0/1-1", std::nullopt},
        {"usbip://host:65536/1-1", std::nullopt},
        {"usbip://host:12x/1-1", std::nullopt},
        {"usbip://host:/1-1", std::nullopt},
        {"usbip://host/", usbhost::UsbipTarget{"host", 3240, "", "usbip://host/"}},
        {"usbip:///1-1", std::nullopt},
        {"usbip://host", usbhost::UsbipTarget{"host", 3240, "", "usbip://host"}},
        {"usbip://host:4000", usbhost::UsbipTarget{"host", 4000, "", "usbip://host:4000"}},
        {"usbip://host:", std::nullopt},
        {"http://host/1-1", std::nullopt},
        {"usbip://[::1/1-1", std::nullopt},
        {"usbip://host/1-1/x", std::nullopt},
        {"usbip://host/0123456789012345678901234567890123", std::nullopt},
    };
    for (const UrlCase& c : cases) {
        const auto parsed = usbhost::ParseUsbipUrl(c.url);
        // Stops the test on a disagreement, so the expected value is present whenever the block
        // below reads it.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.url;
        if (parsed) {
            EXPECT_EQ(parsed->host, c.expected->host) << c.url;
            EXPECT_EQ(parsed->port, c.expected->port) << c.url;
            EXPECT_EQ(parsed->busid, c.expected->busid) << c.url;
            EXPECT_EQ(parsed->url, c.expected->url) << c.url;
        }
    }
}

TEST(UsbStatusTest, EveryStatusHasItsOwnNameAndErrnoCodesMap) {
    // Written out by hand: a new status is not covered until it is added here.
    const usbhost::Status all[] = {usbhost::kSuccess,
                                   usbhost::kStatusInvalidHandle,
                                   usbhost::kStatusInvalidParameter,
                                   usbhost::kStatusNoDevice,
                                   usbhost::kStatusNotInitialized,
                                   usbhost::kStatusBusy,
                                   usbhost::kStatusDriverNameRefused,
                                   usbhost::kStatusTimeout,
                                   usbhost::kStatusIoError,
                                   usbhost::kStatusCancelled,
                                   usbhost::kStatusOverflow,
                                   usbhost::kStatusProtocolError,
                                   usbhost::kStatusStall};
    // A set drops duplicates, so two statuses sharing a name would leave fewer than 13 entries.
    std::set<std::string> names;
    for (usbhost::Status s : all) {
        names.insert(usbhost::StatusName(s));
    }
    EXPECT_EQ(names.size(), std::size(all));
    // Needed besides the size check: a single status without a name would give the fallback text,
    // which is still unique in the set.
    EXPECT_EQ(names.count("unknown status"), 0u);
    EXPECT_STREQ(usbhost::StatusName(0x12345678), "unknown status");
    // Pins the number itself, so that reordering or renumbering the statuses is noticed.
    EXPECT_EQ(usbhost::kStatusDriverNameRefused, 0x20000007u);
}

// The numbers are Linux's as the wire carries them, written out here so that a build whose C
// runtime numbers errno differently (Windows: ECONNRESET 108, ETIMEDOUT 138) still reads them
// right.
TEST(UsbStatusTest, CompletionCodesAreLinuxErrnoNumbersOnEveryHost) {
    // Codes are negative, as they arrive in the reply's status field. The last two rows show that
    // a number without a mapping of its own becomes an I/O error.
    const std::pair<int32_t, usbhost::Status> cases[] = {
        {0, usbhost::kSuccess},
        {-32, usbhost::kStatusStall},       // EPIPE
        {-104, usbhost::kStatusCancelled},  // ECONNRESET: unlinked
        {-2, usbhost::kStatusCancelled},    // ENOENT
        {-19, usbhost::kStatusNoDevice},    // ENODEV
        {-108, usbhost::kStatusNoDevice},   // ESHUTDOWN
        {-75, usbhost::kStatusOverflow},    // EOVERFLOW
        {-110, usbhost::kStatusTimeout},    // ETIMEDOUT
        {-71, usbhost::kStatusIoError},     // EPROTO
        {-138, usbhost::kStatusIoError},    // Windows' ETIMEDOUT means nothing on the wire
        {-132, usbhost::kStatusIoError},    // nor its EOVERFLOW
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(usbhost::StatusFromErrno(code), expected) << code;
    }
}

}  // namespace

// The serial number string as the descriptor carries it, bounded and with nothing unprintable.
TEST(UsbStringDescriptorTest, DecodesUtf16AndRefusesWhatIsNotOne) {
    // The descriptor's first byte is its claimed length, the second its type, 3 for a string;
    // UTF-16 units follow, low byte first.
    struct Case {
        std::vector<uint8_t> descriptor;
        std::size_t limit;
        std::string expected;
    };
    // In the first row 12 is two header bytes plus five units of two. The surrogates 0xD83D and
    // 0xDE00 combine to 0x1F600, four bytes in UTF-8. Where the claimed length is 12 but six bytes
    // are present, the six decide. In the last row a single byte follows the header, half a unit,
    // so the text is empty.
    const Case cases[] = {
        {{12, 3, 'D', 0, 'E', 0, 'V', 0, '0', 0, '1', 0}, 127, "DEV01"},
        {{6, 3, 0x0D, 0x01, 'x', 0}, 127, "\xC4\x8Dx"},             // č
        {{6, 3, 0x3D, 0xD8, 0x00, 0xDE}, 127, "\xF0\x9F\x98\x80"},  // a surrogate pair
        {{6, 3, 'a', 0, 0x0A, 0}, 127, "a?"},                       // a control character
        {{12, 3, 'a', 0, 'b', 0}, 127, "ab"},                       // shorter than it says
        {{4, 1, 'a', 0}, 127, ""},                                  // not a string
        {{10, 3, 'a', 0, 'b', 0, 'c', 0, 'd', 0}, 3, "abc"},        // bounded
        {{3, 3, 'a'}, 127, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            usbhost::DecodeStringDescriptor(c.descriptor.data(), c.descriptor.size(), c.limit),
            c.expected);
    }
    // The language id is little-endian as well: 0x09, 0x04 reads as 0x0409.
    const uint8_t languages[] = {4, 3, 0x09, 0x04};
    EXPECT_EQ(usbhost::FirstLanguageId(languages, sizeof(languages)), 0x0409);
    // With a size of 2 just the header is there, so the result is 0 although the length byte
    // claims 4.
    EXPECT_EQ(usbhost::FirstLanguageId(languages, 2), 0);
}
