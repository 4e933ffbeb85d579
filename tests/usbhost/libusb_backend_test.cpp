// The libusb backend's decisions that need no device: which backend the environment selects,
// the KOBRI_USB_ID text, which interface of a device is the link's, and how libusb's results
// become the layer's statuses.

#include "usbhost/libusb_backend.h"
#include "usbhost/usbhost.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace usbhost {
namespace {

// One text and what it parses to; nullopt means the text must be refused as a whole, not read in
// part.
struct IdCase {
    std::string text;
    std::optional<UsbId> expected;
};

class ParseUsbIdTest : public testing::TestWithParam<IdCase> {};

// The text is added to the failure message because this suite has no name generator, so its cases
// are only numbered.
TEST_P(ParseUsbIdTest, ReadsFourHexDigitsEachSide) {
    EXPECT_EQ(ParseUsbId(GetParam().text), GetParam().expected) << GetParam().text;
}

// Each side needs exactly four hex digits, in either letter case. "12090:b10" has the right total
// length of nine, so checking length alone would pass it; the colon must also be the fifth
// character. "0x12", "-209" and " 209" are four characters that strtoul would take, with its
// prefix, sign and leading space, so a parser built on it must check each digit itself. The last
// case refuses anything after a complete id.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUsbIdTest,
    testing::Values(IdCase{"1209:0b10", UsbId{0x1209, 0x0B10}},
                    IdCase{"1209:0B10", UsbId{0x1209, 0x0B10}},
                    IdCase{"FFFF:0000", UsbId{0xFFFF, 0x0000}}, IdCase{"", std::nullopt},
                    IdCase{"1209", std::nullopt}, IdCase{"1209:", std::nullopt},
                    IdCase{":0b10", std::nullopt}, IdCase{"1209:0b1", std::nullopt},
                    IdCase{"1209:0b100", std::nullopt}, IdCase{"12090:b10", std::nullopt},
                    IdCase{"1209-0b10", std::nullopt}, IdCase{"1209:0b1g", std::nullopt},
                    IdCase{"0x12:0b10", std::nullopt}, IdCase{"-209:0b10", std::nullopt},
                    IdCase{" 209:0b10", std::nullopt}, IdCase{"1209:0b10:1", std::nullopt}));

// Transfer types in USB's own numbering; in the endpoint lists below one follows each endpoint
// address.
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;

InterfaceSummary Interface(uint8_t number, std::vector<EndpointSummary> endpoints,
                           uint8_t interfaceClass = 0xFF) {
    InterfaceSummary i;
    i.number = number;
    i.interfaceClass = interfaceClass;
    i.endpoints = std::move(endpoints);
    return i;
}

// An interface with the endpoint pair the link needs: bulk IN 0x81 and bulk OUT 0x03. Bit 7 of the
// address is the direction, so 0x81 is IN endpoint 1 and 0x03 is OUT endpoint 3. Cases that expect
// a choice without an id depend on exactly this pair.
InterfaceSummary Link(uint8_t number, uint8_t interfaceClass = 0xFF) {
    return Interface(number, {{0x81, kBulk}, {0x03, kBulk}}, interfaceClass);
}

// The default ids equal kOurs, so a case that wants a mismatch has to pass another product, as
// 0x0B11 does.
DeviceSummary Device(std::vector<InterfaceSummary> interfaces, uint16_t productId = 0x0B10) {
    DeviceSummary d;
    d.vendorId = 0x1209;
    d.productId = productId;
    d.interfaces = std::move(interfaces);
    return d;
}

// A zero field matches anything: Entry(0x1209, 0) accepts product 0x0B10, while Entry(0x1209,
// 0x0001) refuses it.
MatchEntry Entry(uint16_t vendorId, uint16_t productId, uint8_t interfaceClass = 0) {
    MatchEntry m;
    m.vendorId = vendorId;
    m.productId = productId;
    m.interfaceClass = interfaceClass;
    return m;
}

// An empty `wanted` means no id was asked for, and empty `tables` means no filter. `expected` is
// the interface's number, not its position in the list, and nullopt means the device is not taken.
struct ChoiceCase {
    std::string name;
    DeviceSummary device;
    std::optional<UsbId> wanted;
    std::vector<MatchEntry> tables;
    std::optional<uint8_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would show the struct as raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseInterfaceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseInterfaceTest, PicksTheLinkInterface) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(ChooseInterface(c.device, c.wanted, c.tables), c.expected);
}

const UsbId kOurs{0x1209, 0x0B10};

// Without an id only an interface with the link's endpoints will do. With a matching id such an
// interface is still preferred, but the first one is taken when none has them: interfaces 3 and 4
// give 3. The table filters in both situations, and one accepting entry is enough. In
// "link_interface_after_another" the answer is 2 although the interface is second in the list,
// which tells number from index. Case names become test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Devices, ChooseInterfaceTest,
    testing::Values(
        ChoiceCase{"link_interface", Device({Link(0)}), {}, {}, 0},
        ChoiceCase{"link_interface_after_another",
                   Device({Interface(0, {{0x82, kBulk}, {0x02, kBulk}}), Link(2)}),
                   {},
                   {},
                   2},
        ChoiceCase{"directions_swapped",
                   Device({Interface(0, {{0x83, kBulk}, {0x01, kBulk}})}),
                   {},
                   {},
                   std::nullopt},
        ChoiceCase{"interrupt_not_bulk",
                   Device({Interface(0, {{0x81, kInterrupt}, {0x03, kInterrupt}})}),
                   {},
                   {},
                   std::nullopt},
        ChoiceCase{"out_only", Device({Interface(0, {{0x03, kBulk}})}), {}, {}, std::nullopt},
        ChoiceCase{"no_interfaces", Device({}), {}, {}, std::nullopt},
        ChoiceCase{
            "id_prefers_the_link_interface", Device({Interface(0, {}), Link(1)}), kOurs, {}, 1},
        ChoiceCase{"id_takes_the_first_interface_without_link_endpoints",
                   Device({Interface(3, {{0x82, kBulk}}), Interface(4, {})}),
                   kOurs,
                   {},
                   3},
        ChoiceCase{"id_of_another_device", Device({Link(0)}, 0x0B11), kOurs, {}, std::nullopt},
        ChoiceCase{"id_on_a_device_without_interfaces", Device({}), kOurs, {}, std::nullopt},
        ChoiceCase{"all_zero_entry_accepts", Device({Link(0)}), {}, {MatchEntry{}}, 0},
        ChoiceCase{"vendor_entry_accepts", Device({Link(0)}), {}, {Entry(0x1209, 0)}, 0},
        ChoiceCase{
            "product_entry_refuses", Device({Link(0)}), {}, {Entry(0x1209, 0x0001)}, std::nullopt},
        ChoiceCase{"interface_class_entry_refuses",
                   Device({Link(0, 0x0A)}),
                   {},
                   {Entry(0, 0, 0xFF)},
                   std::nullopt},
        ChoiceCase{"interface_class_picks_among_link_interfaces",
                   Device({Link(0, 0x0A), Link(1, 0xFF)}),
                   {},
                   {Entry(0, 0, 0xFF)},
                   1},
        ChoiceCase{"second_entry_accepts",
                   Device({Link(0)}),
                   {},
                   {Entry(0x1234, 0), Entry(0x1209, 0x0B10)},
                   0},
        ChoiceCase{"table_applies_with_an_id_too",
                   Device({Link(0)}),
                   kOurs,
                   {Entry(0x1209, 0x0001)},
                   std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Shared by two suites whose integers come from different libusb numberings: error codes, which
// are zero or negative, and transfer statuses, which are zero or positive. A value means something
// only within its own suite.
struct StatusCase {
    int libusb;
    Status expected;
};

class LibusbErrorTest : public testing::TestWithParam<StatusCase> {};

TEST_P(LibusbErrorTest, MapsToTheLayersStatus) {
    EXPECT_EQ(StatusFromLibusbError(GetParam().libusb), GetParam().expected)
        << libusb_error_name(GetParam().libusb);
}

// Several causes fold into kStatusIoError, so callers cannot tell missing access from lack of
// memory. The -1000 is no libusb code and holds the fallback: an unknown error must not pass for
// success.
INSTANTIATE_TEST_SUITE_P(Errors, LibusbErrorTest,
                         testing::Values(StatusCase{LIBUSB_SUCCESS, kSuccess},
                                         StatusCase{LIBUSB_ERROR_INVALID_PARAM,
                                                    kStatusInvalidParameter},
                                         StatusCase{LIBUSB_ERROR_NO_DEVICE, kStatusNoDevice},
                                         // A reset after which the device is not the same any more.
                                         StatusCase{LIBUSB_ERROR_NOT_FOUND, kStatusNoDevice},
                                         StatusCase{LIBUSB_ERROR_BUSY, kStatusBusy},
                                         StatusCase{LIBUSB_ERROR_TIMEOUT, kStatusTimeout},
                                         StatusCase{LIBUSB_ERROR_OVERFLOW, kStatusOverflow},
                                         StatusCase{LIBUSB_ERROR_PIPE, kStatusStall},
                                         StatusCase{LIBUSB_ERROR_INTERRUPTED, kStatusCancelled},
                                         StatusCase{LIBUSB_ERROR_IO, kStatusIoError},
                                         StatusCase{LIBUSB_ERROR_ACCESS, kStatusIoError},
                                         StatusCase{LIBUSB_ERROR_NO_MEM, kStatusIoError},
                                         StatusCase{-1000, kStatusIoError}));

class LibusbTransferStatusTest : public testing::TestWithParam<StatusCase> {};

// No name is printed here, since libusb_error_name reads its argument as an error code and would
// mislabel a transfer status.
TEST_P(LibusbTransferStatusTest, MapsToTheLayersStatus) {
    EXPECT_EQ(StatusFromLibusbTransfer(GetParam().libusb), GetParam().expected);
}

// The 99 lies outside libusb's transfer statuses and must end as an I/O error, like the unknown
// code above.
INSTANTIATE_TEST_SUITE_P(Transfers, LibusbTransferStatusTest,
                         testing::Values(StatusCase{LIBUSB_TRANSFER_COMPLETED, kSuccess},
                                         StatusCase{LIBUSB_TRANSFER_TIMED_OUT, kStatusTimeout},
                                         StatusCase{LIBUSB_TRANSFER_STALL, kStatusStall},
                                         StatusCase{LIBUSB_TRANSFER_NO_DEVICE, kStatusNoDevice},
                                         StatusCase{LIBUSB_TRANSFER_OVERFLOW, kStatusOverflow},
                                         StatusCase{LIBUSB_TRANSFER_CANCELLED, kStatusCancelled},
                                         StatusCase{LIBUSB_TRANSFER_ERROR, kStatusIoError},
                                         StatusCase{99, kStatusIoError}));

// Null and "" are separate inputs, unset and set to nothing, though the cases expect the same
// result from both.
struct SelectionCase {
    std::string name;
    const char* usb;  // KOBRI_USB; null: unset
    const char* id;   // KOBRI_USB_ID; null: unset
    bool accepted;
    const char* said = nullptr;  // what standard error must say once; null: nothing
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class BackendSelectionTest : public testing::TestWithParam<SelectionCase> {};

// A malformed id refuses the driver name rather than fall back to another device, and says so
// once on standard error (the driver name is asked again at every device reset).
TEST_P(BackendSelectionTest, DriverNameAcceptsOrRefuses) {
    const SelectionCase& c = GetParam();
    // Every case sets or clears both variables, so no value left by the previous case or by the
    // caller's shell can decide the result.
    const auto put = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    put("KOBRI_USB", c.usb);
    put("KOBRI_USB_ID", c.id);
    // Capturing starts before the first call and ends after the second, so the text holds whatever
    // both of them wrote.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DriverName("idrvUSB") != nullptr, c.accepted);
    // The repeat is deliberate: the answer must stay the same while the message is not written
    // again.
    EXPECT_EQ(DriverName("idrvUSB") != nullptr, c.accepted);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.said == nullptr) {
        // A case without an expected message demands complete silence, so an accepted setting may
        // not print even a notice.
        EXPECT_EQ(said, "");
    } else {
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The first and last occurrence are at the same position only when there is just one; a
        // second message would move rfind further on.
        EXPECT_EQ(said.find("not understood"), said.rfind("not understood")) << said;
    }
}

// In "id_ignored_by_usbip" the id "1209" is the same text that "malformed_id" refuses, but it is
// accepted because KOBRI_USB selects the other backend, which does not use it. Port 0 makes a
// usbip URL malformed. The expected messages quote the variable with its value, so changing their
// wording means changing these cases too.
INSTANTIATE_TEST_SUITE_P(
    Environment, BackendSelectionTest,
    testing::Values(SelectionCase{"libusb_by_default", nullptr, nullptr, true},
                    SelectionCase{"empty_usb_is_libusb", "", nullptr, true},
                    SelectionCase{"libusb_with_an_id", nullptr, "1209:0b10", true},
                    SelectionCase{"empty_id_is_none", nullptr, "", true},
                    SelectionCase{"malformed_id", nullptr, "1209", false,
                                  "KOBRI_USB_ID=\"1209\" is not understood; expected VVVV:PPPP"},
                    SelectionCase{"id_ignored_by_usbip", "usbip://host/1-1", "1209", true},
                    SelectionCase{"malformed_usbip", "usbip://host:0", nullptr, false,
                                  "KOBRI_USB=\"usbip://host:0\" is not understood; expected "
                                  "usbip://HOST[:PORT][/BUSID]"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace usbhost
