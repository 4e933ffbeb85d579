// The one match rule both the registry (which knows what DeviceInfo reports) and the libusb
// backend (which knows each interface's descriptors) decide with.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "usbhost/backend.h"

namespace usbhost {
namespace {

// Sets all the optional fields, so a difference in one of them is a known mismatch and refuses the
// entry instead of being passed over.
MatchCandidate Known() {
    MatchCandidate c;
    c.vendorId = 0x1209;
    c.productId = 0x0B10;
    c.deviceClass = 0xEF;
    c.deviceSubClass = 0x02;
    c.interfaceClass = 0xFF;
    c.interfaceSubClass = 0x01;
    c.interfaceProtocol = 0x07;
    return c;
}

// What the registry can say of a device: DeviceInfo carries no subclass and no interface.
MatchCandidate Reported() {
    // Starting from Known() keeps vendor, product and device class, so a row using Reported()
    // differs from its Known() twin just in the four fields cleared here. Subclass 0x03 against
    // 0x02 is refused with Known() and accepted with Reported().
    MatchCandidate c = Known();
    c.deviceSubClass.reset();
    c.interfaceClass.reset();
    c.interfaceSubClass.reset();
    c.interfaceProtocol.reset();
    return c;
}

// Takes a plain function pointer, so the lambdas passed in must not capture. Fields the lambda
// leaves alone keep their defaults, which restrict nothing, as the all_zero_entry_accepts row
// checks.
MatchEntry Entry(void (*set)(MatchEntry&)) {
    MatchEntry m;
    set(m);
    return m;
}

struct MatchCase {
    std::string name;
    // Entries are alternatives: one that accepts is enough, while the fields set within an entry
    // must hold together.
    std::vector<MatchEntry> tables;
    MatchCandidate candidate;
    bool expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of MatchCase. A
// failure then shows the row's name.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchesTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchesTest, AcceptsWhatAnEntryAllows) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(Matches(c.tables.data(), static_cast<uint32_t>(c.tables.size()), c.candidate),
              c.expected);
}

// Defined ahead of the rows that copy them. Except for the two product entries, each sets one
// field, so that field alone decides the result.
const MatchEntry kOtherVendor = Entry([](MatchEntry& m) { m.vendorId = 0x1234; });
const MatchEntry kOurProduct = Entry([](MatchEntry& m) {
    m.vendorId = 0x1209;
    m.productId = 0x0B10;
});
// The vendor agrees and the product does not (0x0001 against 0x0B10), so a rule that stopped at
// the vendor would wrongly accept it.
const MatchEntry kOtherProduct = Entry([](MatchEntry& m) {
    m.vendorId = 0x1209;
    m.productId = 0x0001;
});
const MatchEntry kOtherDeviceClass = Entry([](MatchEntry& m) { m.deviceClass = 0x09; });
const MatchEntry kOtherDeviceSubClass = Entry([](MatchEntry& m) { m.deviceSubClass = 0x03; });
const MatchEntry kOtherInterfaceClass = Entry([](MatchEntry& m) { m.interfaceClass = 0x0A; });
const MatchEntry kOurInterfaceClass = Entry([](MatchEntry& m) { m.interfaceClass = 0xFF; });
const MatchEntry kOtherInterfaceSubClass = Entry([](MatchEntry& m) { m.interfaceSubClass = 0x02; });
const MatchEntry kOtherInterfaceProtocol = Entry([](MatchEntry& m) { m.interfaceProtocol = 0x08; });

// The last argument turns the row's name into the test's name, so names must be unique within this
// list.
INSTANTIATE_TEST_SUITE_P(
    Tables, MatchesTest,
    testing::Values(
        MatchCase{"no_table_accepts", {}, Known(), true},
        MatchCase{"all_zero_entry_accepts", {MatchEntry{}}, Known(), true},
        MatchCase{"vendor_and_product", {kOurProduct}, Known(), true},
        MatchCase{"other_vendor", {kOtherVendor}, Known(), false},
        MatchCase{"other_product", {kOtherProduct}, Known(), false},
        MatchCase{"other_device_class", {kOtherDeviceClass}, Reported(), false},
        MatchCase{"second_entry_accepts", {kOtherVendor, kOurProduct}, Known(), true},
        MatchCase{"other_device_subclass", {kOtherDeviceSubClass}, Known(), false},
        MatchCase{"other_interface_class", {kOtherInterfaceClass}, Known(), false},
        MatchCase{"our_interface_class", {kOurInterfaceClass}, Known(), true},
        MatchCase{"other_interface_subclass", {kOtherInterfaceSubClass}, Known(), false},
        MatchCase{"other_interface_protocol", {kOtherInterfaceProtocol}, Known(), false},
        // The registry cannot tell these fields, so they must not refuse a device there.
        MatchCase{"device_subclass_unknown", {kOtherDeviceSubClass}, Reported(), true},
        MatchCase{"interface_class_unknown", {kOtherInterfaceClass}, Reported(), true},
        MatchCase{"interface_subclass_unknown", {kOtherInterfaceSubClass}, Reported(), true},
        MatchCase{"interface_protocol_unknown", {kOtherInterfaceProtocol}, Reported(), true},
        MatchCase{"known_fields_still_refuse", {kOtherProduct}, Reported(), false}),
    [](const auto& info) { return info.param.name; });

// The null pointer has to be checked before the count is used; otherwise three entries would be
// read through it.
TEST(Matches, NullTableAcceptsWhateverTheCount) {
    EXPECT_TRUE(Matches(nullptr, 3, Known()));
}

}  // namespace
}  // namespace usbhost
